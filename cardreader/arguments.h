// The argument check every export makes before anything is sent: the handle first, then the
// caller's buffers.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "Tarn_DLL.h"
#include "exchange.h"

namespace tarn {

// The buffers a command reads or writes; each of them is required.
using Buffers = std::initializer_list<const void*>;

inline bool any_null(Buffers buffers) {
  return std::ranges::any_of(buffers, [](const void* buffer) { return buffer == nullptr; });
}

// -101 for a null handle, -112 for a null buffer, else 0.
inline int check_arguments(void* handle, Buffers buffers) {
  if (!handle) return TARN_E_NOPORT;
  return any_null(buffers) ? TARN_E_ARGUMENT : TARN_OK;
}

// Runs one command after checking its handle and the buffers that `unpack` writes.
inline int run_command(void* handle, const Command& command, Buffers buffers,
                       const Unpack& unpack) {
  if (const int refused = check_arguments(handle, buffers)) return refused;
  return run_command(handle, command, unpack);
}

}  // namespace tarn
