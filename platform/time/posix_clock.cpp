/*
 * The POSIX tick and sleep: the monotonic clock in whole milliseconds, and a sleep that goes on
 * after a signal interrupts it.
 */
#include <time.h>

#include "clock.h"
#include "system_tick.h"

namespace tarn::platform {

std::uint64_t system_tick_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

void sleep_ms(unsigned milliseconds) {
  timespec rest{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1'000'000};
  // When nanosleep is interrupted it writes the unslept remainder back into `rest`, so the next
  // call sleeps only what is left.
  while (nanosleep(&rest, &rest) != 0) {
  }
}

}  // namespace tarn::platform
