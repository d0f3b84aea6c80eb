// The operating system's own monotonic millisecond clock, before any test's advance.
#pragma once

#include <cstdint>

namespace tarn::platform {

std::uint64_t system_tick_ms();

}  // namespace tarn::platform
