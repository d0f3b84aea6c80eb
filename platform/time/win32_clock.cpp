#include <windows.h>

#include "clock.h"

namespace tarn::platform {

std::uint64_t tick_ms() {
  return GetTickCount64();
}

void sleep_ms(unsigned milliseconds) {
  Sleep(milliseconds);
}

}  // namespace tarn::platform
