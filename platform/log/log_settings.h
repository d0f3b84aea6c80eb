// The diagnostic log's level and output, read from the environment by every program and library of
// the stack that keeps one (the card-reader library, kiosk-service):
//
//   TARN_LOG=off|error|info|frames   error: failures; info: also each operation; frames: also
//                                    every byte on the line
//   TARN_LOG_FILE=path               appended to (default: standard error)
//   TARN_TRACE=1                     the same as TARN_LOG=frames
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "log/line_output.h"

namespace tarn::platform {

enum class LogLevel { Off, Error, Info, Frames };

struct LogSettings {
  LogLevel level = LogLevel::Off;
  std::shared_ptr<LineOutput> output;  // null when off
};

// Reads the variables above; `fallback` is the level when TARN_LOG is unset. An unknown level or
// a log file that cannot be opened is reported once on the chosen output (standard error for the
// file), naming `program`, and logging goes on at `error` there.
LogSettings log_settings_from_environment(std::string_view program,
                                          LogLevel fallback = LogLevel::Off);

// "2026-12-12 14:43:17.910 <program> <level> <text>", local time.
std::string stamped_line(std::string_view program, std::string_view level, std::string_view text);

}  // namespace tarn::platform
