/*
 * Adds to the system tick a shared offset that tests move forward; relaxed atomics suffice because
 * the offset only grows.
 */
#include "clock.h"

#include <atomic>

#include "system_tick.h"

namespace tarn::platform {
namespace {

std::atomic<std::uint64_t> tick_offset{0};

}  // namespace

std::uint64_t tick_ms() {
  return system_tick_ms() + tick_offset.load(std::memory_order_relaxed);
}

void advance_tick_ms(std::uint64_t milliseconds) {
  tick_offset.fetch_add(milliseconds, std::memory_order_relaxed);
}

}  // namespace tarn::platform
