/*
 * Turns TARN_LOG, TARN_TRACE and TARN_LOG_FILE into a level and an output, and formats timestamped
 * lines. The level is settled first: TARN_LOG names it and TARN_TRACE can raise it to frames. Only
 * when the result is not off is the output chosen, falling back to standard error when the file
 * cannot be used. At most one complaint line is written, on the output finally chosen.
 */
#include "log/log_settings.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "time/local_time.h"

namespace tarn::platform {
namespace {

constexpr std::pair<std::string_view, LogLevel> kLevels[] = {{"off", LogLevel::Off},
                                                             {"error", LogLevel::Error},
                                                             {"info", LogLevel::Info},
                                                             {"frames", LogLevel::Frames}};

std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

LogSettings log_settings_from_environment(std::string_view program, LogLevel fallback) {
  const std::string_view wanted = variable("TARN_LOG");
  const std::string_view trace = variable("TARN_TRACE");
  // A set TARN_LOG starts at Off, so one of the known names must match to raise it; an unset one
  // takes `fallback`.
  LogSettings settings{wanted.empty() ? fallback : LogLevel::Off, nullptr};
  std::string complaint;
  for (const auto& [name, level] : kLevels)
    if (wanted == name) settings.level = level;
  // "off" matches and leaves the level at Off. Any other unmatched value, e.g. "debug", ends here
  // at error with a complaint.
  if (!wanted.empty() && settings.level == LogLevel::Off && wanted != "off") {
    settings.level = LogLevel::Error;
    complaint =
        "TARN_LOG=" + std::string(wanted) + " is not off, error, info or frames; using error";
  }
  // Any non-empty TARN_TRACE other than "0" forces frames, even over TARN_LOG=off.
  if (!trace.empty() && trace != "0") settings.level = LogLevel::Frames;
  if (settings.level == LogLevel::Off) return settings;
  const std::string file(variable("TARN_LOG_FILE"));
  settings.output = file.empty() ? stderr_output() : open_log_output(file);
  if (!settings.output) {
    settings.output = stderr_output();
    complaint = "TARN_LOG_FILE=" + file + " cannot be opened (or is no regular file); using stderr";
  }
  if (!complaint.empty()) settings.output->write_line(std::string(program) + ": " + complaint);
  return settings;
}

std::string stamped_line(std::string_view program, std::string_view level, std::string_view text) {
  const LocalTime t = local_time_now();
  // "YYYY-MM-DD hh:mm:ss.mmm" needs 23 characters plus the terminator, well within 40.
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  std::string line(stamp);
  line.append(" ").append(program).append(" ").append(level).append(" ").append(text);
  return line;
}

}  // namespace tarn::platform
