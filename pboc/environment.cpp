/*
 * Supplies the default Environment, wired to the system clock, the platform random source and
 * thread sleeps, and lets it be replaced. environment() returns a reference to the one installed
 * copy, so set_environment changes what every later caller sees.
 */
#include "environment.h"

#include "random/random_bytes.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace ferro {
namespace {

// std::localtime hands back a shared static record: copy it out under a lock.
LocalTime system_local_time() {
  static std::mutex lock;
  const std::time_t now = std::time(nullptr);
  std::lock_guard guard(lock);
  const std::tm* tm = std::localtime(&now);
  // If the conversion fails, a fixed reading is returned, so callers always get a filled-in
  // LocalTime.
  if (tm == nullptr) return LocalTime{2000, 1, 1, 0, 0, 0};
  return LocalTime{tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday,
                   tm->tm_hour,        tm->tm_min,     tm->tm_sec};
}

void system_pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// This is the copy environment() hands out; set_environment overwrites it in place.
Environment current{system_local_time, tarn::platform::random_bytes, system_pause};

}  // namespace

Environment system_environment() {
  return Environment{system_local_time, tarn::platform::random_bytes, system_pause};
}

const Environment& environment() {
  return current;
}

void set_environment(const Environment& env) {
  current = env;
}

}  // namespace ferro
