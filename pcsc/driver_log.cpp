/*
 * Formats each line and sends it to pcscd's log_msg when the process has one, otherwise to stderr
 * at info and above. Poll lines pass only when the environment asks for them.
 */
#include "driver_log.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debuglog.h"

namespace tarn_ifd {
namespace {

using LogMsg = void (*)(int, const char*, ...);

// pcscd's log_msg, when the driver runs inside pcscd.
LogMsg pcscd_log() {
  // Looked up once; null when no loaded object exports log_msg.
  static const auto found = reinterpret_cast<LogMsg>(dlsym(RTLD_DEFAULT, "log_msg"));
  return found;
}

bool polls_wanted() {
  static const bool wanted = [] {
    const char* value = std::getenv("TARN_IFD_LOG");
    return value && std::strcmp(value, "polls") == 0;
  }();
  return wanted;
}

int priority_of(LogLevel level) {
  switch (level) {
    case LogLevel::Poll:
    case LogLevel::Debug:
      return PCSC_LOG_DEBUG;
    case LogLevel::Info:
      return PCSC_LOG_INFO;
    case LogLevel::Error:
      return PCSC_LOG_ERROR;
    case LogLevel::Critical:
      return PCSC_LOG_CRITICAL;
  }
  // Reached only for a value outside the enumerators.
  return PCSC_LOG_ERROR;
}

}  // namespace

void log_line(LogLevel level, const char* format, ...) {
  if (level == LogLevel::Poll && !polls_wanted()) return;
  // vsnprintf cuts longer lines to 511 characters.
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // Without pcscd, Poll and Debug lines are dropped because they come before Info in the enum.
  if (const LogMsg log = pcscd_log())
    log(priority_of(level), "tarn-ifd: %s", text);
  else if (level >= LogLevel::Info)
    std::fprintf(stderr, "tarn-ifd: %s\n", text);
}

}  // namespace tarn_ifd
