/*
 * Writes the service's log lines through the platform log settings. configure() reads those
 * settings from the environment once. Each message then passes a level check and goes to the
 * configured output as a stamped line.
 */
#include "service_log.h"

#include <string>

#include "log/log_settings.h"

namespace kiosk::service_log {
namespace {

using tarn::platform::LogLevel;
using tarn::platform::LogSettings;

// A function-local static, so write() and configure() share one object that exists before
// configure() first runs.
LogSettings& settings() {
  static LogSettings configured;
  return configured;
}

void write(LogLevel level, std::string_view word, std::string_view text) {
  const LogSettings& s = settings();
  // Drops the line when its level ranks above the configured level, or when no output is set.
  if (s.level < level || !s.output) return;
  s.output->write_line(tarn::platform::stamped_line("kiosk-service", word, text));
}

}  // namespace

void configure() {
  settings() = tarn::platform::log_settings_from_environment("kiosk-service", LogLevel::Info);
}

void error(std::string_view text) {
  write(LogLevel::Error, "error", text);
}

void info(std::string_view text) {
  write(LogLevel::Info, "info", text);
}

void completion(std::string_view device, const Command& command, const Completion& done,
                std::chrono::steady_clock::duration took) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  // Builds, for example, "printer Printer.Print #7: <code>: jam (E12), 40 ms". The description
  // part and the errorCode part appear only when present, and errorCode only when it is a string.
  std::string line = std::string(device) + " " + command.name + " #" +
                     std::to_string(command.request_id) + ": " + std::string(name_of(done.code));
  if (!done.description.empty()) line += ": " + done.description;
  if (const auto code = done.payload.find("errorCode");
      code != done.payload.end() && code->is_string())
    line += " (" + code->get<std::string>() + ")";
  line += ", " + std::to_string(ms) + " ms";
  done.ok() ? info(line) : error(line);
}

}  // namespace kiosk::service_log
