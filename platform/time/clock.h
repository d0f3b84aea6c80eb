// Millisecond tick and sleep.
#pragma once

#include <cstdint>

namespace tarn::platform {

// Milliseconds of a monotonic clock; only differences are meaningful.
std::uint64_t tick_ms();
void sleep_ms(unsigned milliseconds);

// Moves the tick on by `milliseconds` at once, for every thread: tests let a wait run out in
// virtual time instead of real time. Nothing in production calls it.
void advance_tick_ms(std::uint64_t milliseconds);

}  // namespace tarn::platform
