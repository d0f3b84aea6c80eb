// Opening a reader's port at a chosen rate or at the reader's own. The tool, the PC/SC driver and
// kiosk-service take a rate of 0 to mean the reader's default: Tarn_CommOpen, 9600 baud, which is
// also the open that starts the log file.
#pragma once

#include "Tarn_DLL.h"

namespace tarn {

// `port` opened at `baud` (Tarn_CommOpenWithBaud), or with Tarn_CommOpen when `baud` is 0; null
// when it does not open or the rate is not one the reader takes.
inline TARN_HANDLE open_reader_port(const char* port, unsigned baud) {
  return baud != 0 ? Tarn_CommOpenWithBaud(port, baud) : Tarn_CommOpen(port);
}

}  // namespace tarn
