// What a card-reader library result means to pcscd: the one table that turns every result code
// (link failures, the reader's error bytes) into an IFD response code.
#pragma once

#include "ifd.h"

namespace tarn_ifd {

struct Outcome {
  RESPONSECODE code;  // IFD_SUCCESS, IFD_COMMUNICATION_ERROR, IFD_ICC_NOT_PRESENT, ...
  bool link_lost;     // the port is closed and opened again before the next command
                      // (tarn::link_lost)
};

Outcome outcome_of(int result);

}  // namespace tarn_ifd
