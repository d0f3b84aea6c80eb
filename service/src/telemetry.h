// What the devices tell the operators' side of the service (metrics, events to a broker): every
// command's end, device state and media changes, card movements, the library's failures. The
// devices call it from their workers and from the loop; an implementation is thread-safe and
// never blocks on anything outside the process. The default one does nothing.
#pragma once

#include <chrono>
#include <string_view>

namespace kiosk {

class Telemetry {
 public:
  virtual ~Telemetry() = default;

  // A command that touches the device begins on its command worker (the device is busy), and
  // ends there with its completion code (before the completion is sent).
  virtual void command_started(std::string_view /*device*/) {}
  virtual void command_ended(std::string_view /*device*/, std::string_view /*completion_code*/) {}
  // Every command's completion, from its acceptance by the device to its completion.
  virtual void command_completed(std::string_view /*device*/, std::string_view /*command*/,
                                 std::string_view /*completion_code*/,
                                 std::chrono::duration<double> /*took*/) {}
  // The reader's link: lost (offline) or back (online).
  virtual void link_changed(std::string_view /*device*/, bool /*up*/) {}
  // The device's media state in XFS4IoT's words ("present", "notPresent", "entering", ...).
  virtual void media_changed(std::string_view /*device*/, std::string_view /*media*/) {}
  // "inserted", "ejected", "retained", "removed" (taken from the gate).
  virtual void card_event(std::string_view /*event*/) {}
  // A card-reader library call that failed, with its result code.
  virtual void library_failure(std::string_view /*device*/, int /*result*/) {}
  // The count of retained cards the reader reports.
  virtual void retained_count(int /*count*/) {}
};

// The telemetry of a service that reports nothing.
Telemetry& no_telemetry();

}  // namespace kiosk
