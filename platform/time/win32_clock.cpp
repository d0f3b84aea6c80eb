#include <windows.h>

#include <atomic>

#include "clock.h"

namespace tarn::platform {
namespace {

std::atomic<std::uint64_t> tick_offset{0};

}  // namespace

std::uint64_t tick_ms() {
  return GetTickCount64() + tick_offset.load(std::memory_order_relaxed);
}

void sleep_ms(unsigned milliseconds) {
  Sleep(milliseconds);
}

void advance_tick_ms(std::uint64_t milliseconds) {
  tick_offset.fetch_add(milliseconds, std::memory_order_relaxed);
}

}  // namespace tarn::platform
