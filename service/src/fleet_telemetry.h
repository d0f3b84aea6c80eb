// The service's telemetry for a fleet: Prometheus metrics always, status and events to an MQTT
// broker when one is set. Keeps each device's condition (online, offline, hardwareError) and
// whether a command holds it; a change of condition or media updates the status message.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include <prometheus/exposer.h>

#include "config.h"
#include "fleet_config.h"
#include "metrics.h"
#include "mqtt_publisher.h"
#include "telemetry.h"

namespace kiosk {

class Device;
class Server;

class FleetTelemetry : public Telemetry {
 public:
  // Starts the broker's publisher when `fleet` names one (throws std::runtime_error when its
  // settings cannot be used).
  explicit FleetTelemetry(const FleetConfig& fleet);
  ~FleetTelemetry() override;

  Metrics& metrics() { return metrics_; }
  // A device that reports here: the status message lists it from the start.
  void add_device(std::string_view device);

  void command_started(std::string_view device) override;
  void command_ended(std::string_view device, std::string_view code) override;
  void command_completed(std::string_view device, std::string_view command, std::string_view code,
                         std::chrono::duration<double> took) override;
  void link_changed(std::string_view device, bool up) override;
  void media_changed(std::string_view device, std::string_view media) override;
  void card_event(std::string_view event) override;
  void library_failure(std::string_view device, int result) override;
  void retained_count(int count) override;

 private:
  struct DeviceView {
    std::string condition;  // "" until known
    std::string media;
    bool busy = false;
  };
  DeviceView& view_of(std::string_view device);  // under mutex_
  // Under mutex_: records a condition; true when it changed.
  bool set_condition(std::string_view device, std::string condition);
  void show_state(std::string_view device, const DeviceView& view);
  void publish_status();  // under mutex_
  void publish_event(nlohmann::json event);

  const FleetConfig fleet_;
  Metrics metrics_;
  std::mutex mutex_;
  std::map<std::string, DeviceView, std::less<>> devices_;
  std::unique_ptr<MqttPublisher> publisher_;
};

// The fleet's side of a running service: its telemetry, the devices reporting to it, /metrics on
// the service's listener and, with --metrics-listen, a listener of its own for Prometheus.
struct Fleet {
  std::unique_ptr<FleetTelemetry> telemetry;
  std::unique_ptr<prometheus::Exposer> exposer;
  std::string metrics_url;  // of the separate listener, "" without one
};
// Nothing at all with --no-metrics. Throws std::runtime_error (a listener that cannot bind, a
// broker setting that cannot be used).
Fleet start_fleet(const Config& config, Server& server,
                  const std::map<std::string, Device*>& devices);

}  // namespace kiosk
