#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>

#include "random_bytes.h"

namespace tarn::platform {

// The system's preferred generator; a system without it ends the process.
void random_bytes(std::span<std::uint8_t> out) {
  const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) {
    std::fprintf(stderr, "BCryptGenRandom: status %08lX\n", static_cast<unsigned long>(status));
    std::abort();
  }
}

}  // namespace tarn::platform
