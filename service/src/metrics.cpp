/*
 * Keeps the service's Prometheus series in one registry, with each family labelled by the terminal
 * and, when set, the site. The constructor builds the families once, and their labelled series are
 * made on first use. The series used on every command or state change are cached as pointers in
 * maps guarded by mutex_. text() serializes the whole registry, and the two broker series exist
 * only after add_broker_series.
 */
#include "metrics.h"

#include <algorithm>

#include <prometheus/text_serializer.h>

#include "result_codes.h"

namespace kiosk {
namespace {

using prometheus::Labels;

// Every family carries these fixed labels; the site is left out when empty.
Labels identity(const std::string& terminal, const std::string& site) {
  Labels labels{{"terminal", terminal}};
  if (!site.empty()) labels["site"] = site;
  return labels;
}

// From a status query (some milliseconds) to a customer's card wait.
const prometheus::Histogram::BucketBoundaries kDurationBuckets{
    0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};

std::string str(std::string_view s) {
  return std::string(s);
}

}  // namespace

Metrics::Metrics(const std::string& terminal, const std::string& site)
    : state_(prometheus::BuildGauge()
                 .Name("kiosk_device_state")
                 .Help("1 for the state each device is in (online, offline, busy, hardwareError)")
                 .Labels(identity(terminal, site))
                 .Register(*registry_)),
      media_(prometheus::BuildGauge()
                 .Name("kiosk_device_media")
                 .Help("1 for the media state the device last reported")
                 .Labels(identity(terminal, site))
                 .Register(*registry_)),
      commands_(prometheus::BuildCounter()
                    .Name("kiosk_commands_total")
                    .Help("Commands completed, by device, command and completion code")
                    .Labels(identity(terminal, site))
                    .Register(*registry_)),
      durations_(prometheus::BuildHistogram()
                     .Name("kiosk_command_duration_seconds")
                     .Help("Time from a command's start on its device to its completion")
                     .Labels(identity(terminal, site))
                     .Register(*registry_)),
      failures_(prometheus::BuildCounter()
                    .Name("kiosk_library_failures_total")
                    .Help("Failed card-reader library calls, by cause")
                    .Labels(identity(terminal, site))
                    .Register(*registry_)),
      cards_(prometheus::BuildCounter()
                 .Name("kiosk_card_events_total")
                 .Help("Cards inserted, ejected to the gate, retained, and removed from the gate")
                 .Labels(identity(terminal, site))
                 .Register(*registry_)),
      retained_family_(prometheus::BuildGauge()
                           .Name("kiosk_reader_retained_cards")
                           .Help("Cards in the retain bin, as the reader last counted them")
                           .Labels(identity(terminal, site))
                           .Register(*registry_)),
      reconnections_(prometheus::BuildCounter()
                         .Name("kiosk_reader_reconnections_total")
                         .Help("Times the link to the device came back after it was lost")
                         .Labels(identity(terminal, site))
                         .Register(*registry_)),
      identity_(identity(terminal, site)) {
  // The four card events start at zero, so their series appear before any card is seen.
  for (const char* event : {"inserted", "ejected", "retained", "removed"})
    cards_.Add({{"event", event}});
}

void Metrics::add_broker_series() {
  // Called only when a broker is set; until then dropped_ and broker_up_ stay null, and
  // events_dropped and broker_connected do nothing.
  dropped_ = &prometheus::BuildCounter()
                  .Name("kiosk_mqtt_dropped_events_total")
                  .Help("Events the broker's publisher dropped because its queue was full")
                  .Labels(identity_)
                  .Register(*registry_)
                  .Add({});
  broker_up_ = &prometheus::BuildGauge()
                    .Name("kiosk_mqtt_connected")
                    .Help("1 while the service is connected to its MQTT broker")
                    .Labels(identity_)
                    .Register(*registry_)
                    .Add({});
}

// Every command comes here: its series are looked up by their names once.
void Metrics::command(std::string_view device, std::string_view command, std::string_view code,
                      double seconds) {
  CommandSeries* series = nullptr;
  {
    const std::lock_guard lock(mutex_);
    // Trace: cardreader with one command ending "success", then "hardwareError", makes two
    // counters but one histogram, because the histogram has no completion label and Add returns
    // the series already there for the same labels.
    const auto key = std::make_tuple(device, command, code);
    auto it = commands_seen_.find(key);
    if (it == commands_seen_.end()) {
      const CommandSeries added{
          &commands_.Add(
              {{"device", str(device)}, {"command", str(command)}, {"completion", str(code)}}),
          &durations_.Add({{"device", str(device)}, {"command", str(command)}}, kDurationBuckets)};
      // The stored key owns copies of the three strings, while the lookup key above only views
      // them.
      it = commands_seen_.emplace(std::make_tuple(str(device), str(command), str(code)), added)
               .first;
    }
    series = &it->second;
  }
  // Updated outside the lock: the cached pointers stay valid, and the counter and histogram take
  // concurrent updates themselves.
  series->count->Increment();
  series->duration->Observe(seconds);
}

// A state set: the series of the state the device is in is 1, the others 0.
// It changes with every command (busy, then back): the device's series are looked up once.
void Metrics::device_state(std::string_view device, std::string_view state) {
  const std::lock_guard lock(mutex_);
  auto it = states_.find(device);
  if (it == states_.end()) {
    StateSet set;
    for (std::size_t i = 0; i < std::size(kDeviceStates); ++i)
      set.series[i] = &state_.Add({{"device", str(device)}, {"state", kDeviceStates[i]}});
    it = states_.emplace(str(device), set).first;
  }
  StateSet& set = it->second;
  const auto* found = std::find(std::begin(kDeviceStates), std::end(kDeviceStates), state);
  const auto now = static_cast<std::size_t>(found - std::begin(kDeviceStates));
  // A state not in kDeviceStates leaves the gauges as they are, since its index would equal the
  // array's size; so does a repeat of the current state.
  if (now == set.now || found == std::end(kDeviceStates)) return;
  for (std::size_t i = 0; i < std::size(kDeviceStates); ++i) set.series[i]->Set(i == now ? 1 : 0);
  set.now = now;
}

void Metrics::media(std::string_view device, std::string_view media) {
  const std::lock_guard lock(mutex_);
  // The first report finds an empty entry, so there is no earlier series to zero.
  auto& now = medias_[str(device)];
  if (now == media) return;
  // The earlier media's series is set to 0, not removed: media A, then B, leaves A at 0 and B at
  // 1.
  if (!now.empty()) media_.Add({{"device", str(device)}, {"media", now}}).Set(0);
  media_.Add({{"device", str(device)}, {"media", str(media)}}).Set(1);
  now = media;
}

void Metrics::card_event(std::string_view event) {
  cards_.Add({{"event", str(event)}}).Increment();
}

void Metrics::library_failure(std::string_view device, int result) {
  // The cause label is what failure_cause gives for the library's result.
  failures_.Add({{"device", str(device)}, {"cause", failure_cause(result)}}).Increment();
}

void Metrics::retained_count(int count) {
  const std::lock_guard lock(mutex_);
  // The series is made on the first count, so the gauge has no value until the reader has counted;
  // the lock covers that creation.
  if (!retained_) retained_ = &retained_family_.Add({});
  retained_->Set(count);
}

void Metrics::reconnected(std::string_view device) {
  reconnections_.Add({{"device", str(device)}}).Increment();
}

void Metrics::events_dropped() {
  if (dropped_) dropped_->Increment();
}

void Metrics::broker_connected(bool connected) {
  if (broker_up_) broker_up_->Set(connected ? 1 : 0);
}

std::string Metrics::text() const {
  // Collects every family in the registry, including the broker series once they are added.
  return prometheus::TextSerializer().Serialize(registry_->Collect());
}

}  // namespace kiosk
