#include "clock.h"

#include <time.h>

#include <atomic>

namespace tarn::platform {
namespace {

std::atomic<std::uint64_t> tick_offset{0};

}  // namespace

std::uint64_t tick_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000 +
         tick_offset.load(std::memory_order_relaxed);
}

void sleep_ms(unsigned milliseconds) {
  timespec rest{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1'000'000};
  while (nanosleep(&rest, &rest) != 0) {
  }
}

void advance_tick_ms(std::uint64_t milliseconds) {
  tick_offset.fetch_add(milliseconds, std::memory_order_relaxed);
}

}  // namespace tarn::platform
