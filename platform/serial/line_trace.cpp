/*
 * Writes serial traffic to stderr, one line per transfer such as "-> 02 41", with each byte as two
 * uppercase hex digits.
 */
#include "line_trace.h"

#include <cstdio>
#include <cstdlib>

namespace tarn::platform {

bool line_trace_enabled() {
  return std::getenv("TARN_TRACE") != nullptr;
}

void trace_line(const char* direction, const std::uint8_t* bytes, long n) {
  if (n <= 0) return;
  std::fprintf(stderr, "%s", direction);
  for (long i = 0; i < n; ++i) std::fprintf(stderr, " %02X", bytes[i]);
  std::fprintf(stderr, "\n");
}

}  // namespace tarn::platform
