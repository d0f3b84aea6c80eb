/*
 * Turns the devices' reports into Prometheus series on metrics_ and, when a broker URL is set,
 * into MQTT status and event messages. Each device has a DeviceView in devices_, guarded by
 * mutex_. command_started and command_ended mark a device busy and derive its condition from the
 * completion code, link_changed sets the condition from the link, and set_condition publishes a
 * deviceState event and a fresh status only on a real change. start_fleet connects the devices to
 * one FleetTelemetry and serves its metrics on the server and, optionally, on a listener of its
 * own.
 */
#include "fleet_telemetry.h"

#include <ctime>

#include "device.h"
#include "result_codes.h"
#include "server.h"

namespace kiosk {
namespace {

using json = nlohmann::json;

// UTC with milliseconds: "2026-12-13T06:10:00.123Z".
std::string now_utc() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The milliseconds come from the same time point as the seconds, so the two parts agree.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // The suffix goes right after the n characters strftime wrote; 40 bytes hold the 19 characters
  // of date and time plus ".123Z".
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
  return text;
}

json identity(const FleetConfig& fleet) {
  json who = {{"terminal", fleet.terminal_id}};
  if (!fleet.site.empty()) who["site"] = fleet.site;
  return who;
}

// The status text handed to the publisher when it is built: the identity with status "offline",
// where publish_status sends "online".
std::string offline_will(const FleetConfig& fleet) {
  json will = identity(fleet);
  will["status"] = "offline";
  return will.dump();
}

// The completion that says the device did not answer as it should.
bool device_failure(std::string_view code) {
  return code == "hardwareError" || code == "deviceNotReady";
}

constexpr std::string_view kTransactionEnd = "TarnPboc.CompleteOnline";

}  // namespace

FleetTelemetry::FleetTelemetry(const FleetConfig& fleet)
    : fleet_(fleet), metrics_(fleet.terminal_id, fleet.site) {
  // Without a broker there is no publisher and no broker series, and both publish methods below
  // return at once.
  if (fleet.mqtt_url.empty()) return;
  metrics_.add_broker_series();
  publisher_ = std::make_unique<MqttPublisher>(
      fleet, offline_will(fleet),
      MqttPublisher::Hooks{[this] { metrics_.events_dropped(); },
                           [this](bool up) { metrics_.broker_connected(up); }});
  // publish_status reads devices_ under mutex_; the map is still empty here, so this first status
  // lists no devices until add_device adds them.
  const std::lock_guard lock(mutex_);
  publish_status();
}

FleetTelemetry::~FleetTelemetry() = default;

FleetTelemetry::DeviceView& FleetTelemetry::view_of(std::string_view device) {
  auto it = devices_.find(device);
  // The std::less<> map finds a string_view key without a copy; only a new device makes a
  // std::string key.
  if (it == devices_.end()) it = devices_.emplace(std::string(device), DeviceView{}).first;
  return it->second;
}

void FleetTelemetry::add_device(std::string_view device) {
  const std::lock_guard lock(mutex_);
  view_of(device);
  publish_status();
}

void FleetTelemetry::command_started(std::string_view device) {
  const std::lock_guard lock(mutex_);
  auto& view = view_of(device);
  view.busy = true;
  // Busy shows only in the metric; the condition and the broker's messages are left unchanged.
  show_state(device, view);
}

void FleetTelemetry::command_ended(std::string_view device, std::string_view code) {
  const std::lock_guard lock(mutex_);
  auto& view = view_of(device);
  view.busy = false;
  // A lost link was reported on its own; it stays until the device answers again.
  const bool offline = view.condition == "offline";
  // Trace: an "offline" view that completes with "hardwareError" stays "offline", and with
  // "success" it is "online" again; on a device that is not offline, "canceled" or "timeOut"
  // counts as "online".
  std::string condition = code == "success"      ? "online"
                          : offline              ? "offline"
                          : device_failure(code) ? "hardwareError"
                                                 : "online";
  // When the condition is unchanged set_condition shows nothing, yet the metric must still move
  // from "busy" back to the condition.
  if (!set_condition(device, std::move(condition))) show_state(device, view);
}

void FleetTelemetry::command_completed(std::string_view device, std::string_view command,
                                       std::string_view code, std::chrono::duration<double> took) {
  // No mutex_ is needed: metrics_ takes its own lock, and publish_event reads only fleet_ and
  // publisher_, which the constructor sets once.
  metrics_.command(device, command, code, took.count());
  if (command == kTransactionEnd)
    publish_event({{"event", "transaction"}, {"device", device}, {"outcome", code}});
}

void FleetTelemetry::link_changed(std::string_view device, bool up) {
  if (up) metrics_.reconnected(device);
  const std::lock_guard lock(mutex_);
  set_condition(device, up ? "online" : "offline");
}

void FleetTelemetry::media_changed(std::string_view device, std::string_view media) {
  metrics_.media(device, media);
  const std::lock_guard lock(mutex_);
  view_of(device).media = media;
  publish_status();
}

void FleetTelemetry::card_event(std::string_view event) {
  metrics_.card_event(event);
  // Card events are always reported as coming from the card reader.
  publish_event({{"event", "card"}, {"device", "cardreader"}, {"card", event}});
}

void FleetTelemetry::library_failure(std::string_view device, int result) {
  metrics_.library_failure(device, result);
}

void FleetTelemetry::retained_count(int count) {
  metrics_.retained_count(count);
}

bool FleetTelemetry::set_condition(std::string_view device, std::string condition) {
  auto& view = view_of(device);
  // A repeated condition publishes nothing and leaves the metric as it is.
  if (view.condition == condition) return false;
  view.condition = std::move(condition);
  show_state(device, view);
  publish_status();
  publish_event({{"event", "deviceState"}, {"device", device}, {"state", view.condition}});
  return true;
}

void FleetTelemetry::show_state(std::string_view device, const DeviceView& view) {
  // Busy takes precedence over the condition; with neither, the metric keeps the state it showed
  // before.
  if (view.busy)
    metrics_.device_state(device, "busy");
  else if (!view.condition.empty())
    metrics_.device_state(device, view.condition);
}

void FleetTelemetry::publish_status() {
  if (!publisher_) return;
  json status = identity(fleet_);
  status["status"] = "online";
  status["time"] = now_utc();
  json devices = json::object();
  for (const auto& [name, view] : devices_) {
    json d = json::object();
    // A device with nothing known yet is listed as an empty object.
    if (!view.condition.empty()) d["state"] = view.condition;
    if (!view.media.empty()) d["media"] = view.media;
    devices[name] = d;
  }
  status["devices"] = devices;
  publisher_->status(status.dump());
}

void FleetTelemetry::publish_event(json event) {
  if (!publisher_) return;
  // The identity's keys are merged into the event and overwrite any keys of the same name.
  event.update(identity(fleet_));
  event["time"] = now_utc();
  publisher_->event(event.dump());
}

namespace {

std::string url_of(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/metrics";
}

}  // namespace

Fleet start_fleet(const Config& config, Server& server,
                  const std::map<std::string, Device*>& devices) {
  Fleet fleet;
  // With --no-metrics the Fleet stays empty, and the devices keep the telemetry that main gave
  // them.
  if (config.no_metrics) return fleet;
  fleet.telemetry = std::make_unique<FleetTelemetry>(config.fleet);
  FleetTelemetry& telemetry = *fleet.telemetry;
  for (const auto& [name, device] : devices) {
    device->report_to(telemetry, name);
    // report_to comes first so the device's reports reach this telemetry from now on; add_device
    // then lists it in the status.
    telemetry.add_device(name);
  }
  observe_reader_failures(
      [&telemetry](int result) { telemetry.library_failure("cardreader", result); });
  server.serve_metrics([&telemetry] { return telemetry.metrics().text(); });
  const FleetConfig& f = config.fleet;
  if (!f.metrics_host.empty()) {
    const bool v6 = f.metrics_host.find(':') != std::string::npos;
    const std::string bind =
        (v6 ? "[" + f.metrics_host + "]" : f.metrics_host) + ":" + std::to_string(f.metrics_port);
    try {
      // A failure to bind is rethrown as std::runtime_error naming the address.
      fleet.exposer = std::make_unique<prometheus::Exposer>(bind, 1);
    } catch (const std::exception& e) {
      throw std::runtime_error("--metrics-listen " + bind + ": cannot listen there (" + e.what() +
                               ")");
    }
    fleet.exposer->RegisterCollectable(telemetry.metrics().registry());
    const auto ports = fleet.exposer->GetListeningPorts();
    // The URL shows the port the exposer actually bound, so a configured 0 shows the port the
    // system chose; it falls back to the configured port when the exposer lists none.
    fleet.metrics_url = url_of(f.metrics_host, ports.empty() ? f.metrics_port : ports.front());
  }
  return fleet;
}

}  // namespace kiosk
