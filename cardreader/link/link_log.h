// The library's diagnostic log: the cause and result of each command and, at the finest level,
// every byte on the line. Configured from the environment when a port opens; off unless asked.
//
//   TARN_LOG=off|error|info|frames   error: one line per failed command; info: one per command
//                                    with its duration; frames: also every byte, in hex
//   TARN_LOG_FILE=path               appended to (default: standard error)
//   TARN_TRACE=1                     the same as TARN_LOG=frames
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "link_status.h"
#include "log/log_settings.h"

namespace tarn {

using platform::LogLevel;
using platform::LogSettings;

// Reads the variables above (platform::log_settings_from_environment, off when unset).
inline LogSettings log_settings_from_environment() {
  return platform::log_settings_from_environment("tarn");
}

// The log of one open port, with the name it was opened by. Lines leave whole, one write each.
class LinkLog {
 public:
  LinkLog(std::string port, LogSettings settings);

  LogLevel level() const { return settings_.level; }
  // A command's outcome: a line for a failure from `error` on, for every command from `info` on.
  void command(std::uint8_t cm, std::uint8_t pm, LinkStatus status, int code,
               std::uint64_t elapsed_ms) const;
  // Bytes written ("->") or read ("<-"), at `frames`.
  void frame(const char* direction, std::span<const std::uint8_t> bytes) const;

 private:
  void write(const char* level_word, const std::string& text) const;

  std::string port_;
  LogSettings settings_;
};

}  // namespace tarn
