// The chip interfaces of one reader as numbered slots: the contact station, the SIM/SAM sockets
// and the contactless antenna after them. kiosk-service keeps its chip state in this order; the
// PC/SC driver numbers its slots the same way, with the SAM sockets it exposes.
#pragma once

#include "Tarn_DLL.h"

namespace tarn::slots {

inline constexpr unsigned kContact = 0;
inline constexpr unsigned kFirstSam = 1;
inline constexpr unsigned kContactless = kFirstSam + TARN_SAM_SOCKETS;
inline constexpr unsigned kCount = kContactless + 1;

// The slot of SAM socket `socket` (0 to TARN_SAM_SOCKETS - 1).
constexpr unsigned sam(unsigned socket) {
  return kFirstSam + socket;
}

}  // namespace tarn::slots
