// The bytes of the serial line printed in hex on stderr while TARN_TRACE is set.
#pragma once

#include <cstdint>

namespace tarn::platform {

// True when the environment asks for a trace (read once per port).
bool line_trace_enabled();
// One line: the direction ("->" or "<-") and the bytes; nothing for n <= 0.
void trace_line(const char* direction, const std::uint8_t* bytes, long n);

}  // namespace tarn::platform
