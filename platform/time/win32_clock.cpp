/*
 * The Windows tick from GetTickCount64, and a sleep through Sleep.
 */
#include <windows.h>

#include "clock.h"
#include "system_tick.h"

namespace tarn::platform {

std::uint64_t system_tick_ms() {
  return GetTickCount64();
}

void sleep_ms(unsigned milliseconds) {
  Sleep(milliseconds);
}

}  // namespace tarn::platform
