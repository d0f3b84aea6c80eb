// kiosk-service's own log, on standard error (which journald keeps) or TARN_LOG_FILE, at the
// TARN_LOG levels: `error` the failures (refused connections, failed commands with the library
// call, its code and what the code means, exceptions); `info` (the default) also start and stop,
// each connection with its origin and each command with its completion; `off` nothing.
#pragma once

#include <chrono>
#include <string_view>

#include "envelope.h"

namespace kiosk::service_log {

// Reads TARN_LOG once, at start (before the service turns the library's own log on).
void configure();

void error(std::string_view text);
void info(std::string_view text);

// A command that completed on `device`: info for success, error for a failure.
void completion(std::string_view device, const Command& command, const Completion& done,
                std::chrono::steady_clock::duration took);

}  // namespace kiosk::service_log
