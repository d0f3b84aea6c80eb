// The service's metrics in Prometheus's text format (prometheus-cpp): device states and media,
// commands by completion code, the library's failures by cause, command durations, card
// movements, reconnections and what the event publisher dropped. Every series carries the
// terminal's identity (`terminal`, `site`). No card data is ever a label or a value.
#pragma once

#include <array>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include "telemetry.h"

namespace kiosk {

// A device's state as the metrics and the status message name it.
inline constexpr const char* kDeviceStates[] = {"online", "offline", "busy", "hardwareError"};

class Metrics {
 public:
  Metrics(const std::string& terminal, const std::string& site);

  void command(std::string_view device, std::string_view command, std::string_view code,
               double seconds);
  void device_state(std::string_view device, std::string_view state);
  void media(std::string_view device, std::string_view media);
  void card_event(std::string_view event);
  void library_failure(std::string_view device, int result);
  void retained_count(int count);
  void reconnected(std::string_view device);
  // The publisher's series (dropped events, connected), when the service has a broker.
  void add_broker_series();
  void events_dropped();
  void broker_connected(bool connected);

  // The exposition in the text format, version 0.0.4.
  std::string text() const;
  std::shared_ptr<prometheus::Registry> registry() const { return registry_; }

 private:
  std::shared_ptr<prometheus::Registry> registry_ = std::make_shared<prometheus::Registry>();
  prometheus::Family<prometheus::Gauge>& state_;
  prometheus::Family<prometheus::Gauge>& media_;
  prometheus::Family<prometheus::Counter>& commands_;
  prometheus::Family<prometheus::Histogram>& durations_;
  prometheus::Family<prometheus::Counter>& failures_;
  prometheus::Family<prometheus::Counter>& cards_;
  prometheus::Gauge* retained_ = nullptr;  // only once the reader reported its count
  prometheus::Family<prometheus::Gauge>& retained_family_;
  prometheus::Family<prometheus::Counter>& reconnections_;
  prometheus::Labels identity_;
  prometheus::Counter* dropped_ = nullptr;  // with a broker only
  prometheus::Gauge* broker_up_ = nullptr;
  // The last state reported of each device, and of its media.
  std::mutex mutex_;
  struct StateSet {
    std::size_t now = std::size(kDeviceStates);  // index in kDeviceStates; none yet
    std::array<prometheus::Gauge*, std::size(kDeviceStates)> series{};
  };
  std::map<std::string, StateSet, std::less<>> states_;
  std::map<std::string, std::string, std::less<>> medias_;
  struct CommandSeries {
    prometheus::Counter* count;
    prometheus::Histogram* duration;
  };
  // By device, command and completion code.
  std::map<std::tuple<std::string, std::string, std::string>, CommandSeries, std::less<>>
      commands_seen_;
};

}  // namespace kiosk
