#include "result_table.h"

#include <algorithm>
#include <array>

#include "Tarn_DLL.h"
#include "result_text.h"

namespace tarn_ifd {
namespace {

struct Row {
  int result;
  RESPONSECODE code;
};

// Negative results are the library's link and argument failures; 0x30 and up are the reader's
// error bytes of a negative reply.
constexpr std::array kTable{
    Row{TARN_OK, IFD_SUCCESS},
    Row{TARN_E_REPLY, IFD_COMMUNICATION_ERROR},  // no reply, bad BCC or echo
    Row{TARN_E_ENTRY, IFD_RESPONSE_TIMEOUT},     // no card within the time limit
    Row{TARN_E_HEADER, IFD_COMMUNICATION_ERROR},
    Row{TARN_E_NAK, IFD_COMMUNICATION_ERROR},
    Row{TARN_E_NOPORT, IFD_COMMUNICATION_ERROR},
    Row{TARN_E_READ, IFD_COMMUNICATION_ERROR},
    Row{TARN_E_WRITE, IFD_COMMUNICATION_ERROR},
    Row{TARN_E_NOACK, IFD_RESPONSE_TIMEOUT},  // silent, unplugged or hung up
    Row{TARN_E_SHORTWAIT, IFD_RESPONSE_TIMEOUT},
    Row{TARN_E_ARGUMENT, IFD_COMMUNICATION_ERROR},
    Row{'0', IFD_NOT_SUPPORTED},           // unknown command
    Row{'1', IFD_NOT_SUPPORTED},           // parameter byte not defined
    Row{'2', IFD_COMMUNICATION_ERROR},     // request data wrong
    Row{'3', IFD_ICC_NOT_PRESENT},         // no card in the reader
    Row{'4', IFD_ICC_NOT_PRESENT},         // the card is not where the command needs it
    Row{'5', IFD_COMMUNICATION_ERROR},     // no magnetic data stored
    Row{'7', IFD_ICC_NOT_PRESENT},         // no chip of that kind answers
    Row{'8', IFD_COMMUNICATION_ERROR},     // the chip is not powered
    Row{'9', IFD_PROTOCOL_NOT_SUPPORTED},  // exchange protocol is not the chip's
    Row{':', IFD_ICC_NOT_PRESENT},         // no such SAM socket
};

}  // namespace

Outcome outcome_of(int result) {
  const auto row = std::find_if(kTable.begin(), kTable.end(),
                                [result](const Row& r) { return r.result == result; });
  return {row == kTable.end() ? IFD_COMMUNICATION_ERROR : row->code, tarn::link_lost(result)};
}

}  // namespace tarn_ifd
