/*
 * Builds the log settings from the environment and writes the link log's lines. Each LinkLog
 * checks its level before formatting anything. Every line goes through write(), which prefixes a
 * local timestamp, the word tarn, the level word and the port name.
 */
#include "link_log.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "result_text.h"
#include "time/local_time.h"

namespace tarn {
namespace {

constexpr std::pair<std::string_view, LogLevel> kLevels[] = {{"off", LogLevel::Off},
                                                             {"error", LogLevel::Error},
                                                             {"info", LogLevel::Info},
                                                             {"frames", LogLevel::Frames}};

std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable reads as empty, the same as one set to an empty string.
  return value ? value : "";
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  // Three characters per byte plus the terminating NUL; {0x02, 0xA1} becomes " 02 A1".
  char cell[4];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(cell, sizeof cell, " %02X", byte);
    out += cell;
  }
  return out;
}

}  // namespace

LogSettings log_settings_from_environment() {
  const std::string_view wanted = variable("TARN_LOG");
  const std::string_view trace = variable("TARN_TRACE");
  LogSettings settings;
  std::string complaint;
  for (const auto& [name, level] : kLevels)
    if (wanted == name) settings.level = level;
  // A value that names no level turns the log on at error instead of leaving it off, and says so.
  if (!wanted.empty() && settings.level == LogLevel::Off && wanted != "off") {
    settings.level = LogLevel::Error;
    complaint =
        "TARN_LOG=" + std::string(wanted) + " is not off, error, info or frames; using error";
  }
  // Any non-empty value except 0 overrides TARN_LOG, even TARN_LOG=off.
  if (!trace.empty() && trace != "0") settings.level = LogLevel::Frames;
  // With the log off no output is opened, so TARN_LOG_FILE is not touched.
  if (settings.level == LogLevel::Off) return settings;
  const std::string file(variable("TARN_LOG_FILE"));
  settings.output = file.empty() ? platform::stderr_output() : platform::open_log_output(file);
  if (!settings.output) {
    settings.output = platform::stderr_output();
    complaint = "TARN_LOG_FILE=" + file + " cannot be opened (or is no regular file); using stderr";
  }
  // The complaint goes to the output just chosen, so a file that cannot be opened is reported on
  // stderr.
  if (!complaint.empty()) settings.output->write_line("tarn: " + complaint);
  return settings;
}

LinkLog::LinkLog(std::string port, LogSettings settings)
    : port_(std::move(port)), settings_(std::move(settings)) {}

void LinkLog::command(std::uint8_t cm, std::uint8_t pm, LinkStatus status, int code,
                      std::uint64_t elapsed_ms) const {
  const bool failed = code != 0;
  // Any nonzero code counts as a failure and needs error; a success needs info.
  if (settings_.level < (failed ? LogLevel::Error : LogLevel::Info)) return;
  // snprintf cuts a longer line at 255 characters.
  char text[256];
  if (failed)
    std::snprintf(text, sizeof text, "CM %02X PM %02X: %s, result %d (%s), %llu ms", cm, pm,
                  status_name(status), code, result_text(code),
                  static_cast<unsigned long long>(elapsed_ms));
  else
    std::snprintf(text, sizeof text, "CM %02X PM %02X: result 0, %llu ms", cm, pm,
                  static_cast<unsigned long long>(elapsed_ms));
  write(failed ? "error" : "info", text);
}

void LinkLog::frame(const char* direction, std::span<const std::uint8_t> bytes) const {
  if (settings_.level < LogLevel::Frames || bytes.empty()) return;
  write("frame", direction + hex_bytes(bytes));
}

void LinkLog::write(const char* level_word, const std::string& text) const {
  const platform::LocalTime t = platform::local_time_now();
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  settings_.output->write_line(std::string(stamp) + " tarn " + level_word + " " + port_ + " " +
                               text);
}

}  // namespace tarn
