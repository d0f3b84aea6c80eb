#include "result_table.h"

#include <algorithm>
#include <array>

#include "Tarn_DLL.h"

namespace tarn_ifd {
namespace {

struct Row {
  int result;
  Outcome outcome;
};

constexpr bool kLost = true;
constexpr bool kKept = false;

// Negative results are the library's link and argument failures; 0x30 and up are the reader's
// error bytes of a negative reply.
constexpr std::array kTable{
    Row{TARN_OK, {IFD_SUCCESS, kKept}},
    Row{TARN_E_REPLY, {IFD_COMMUNICATION_ERROR, kLost}},  // no reply, bad BCC or echo
    Row{TARN_E_ENTRY, {IFD_RESPONSE_TIMEOUT, kKept}},     // no card within the time limit
    Row{TARN_E_HEADER, {IFD_COMMUNICATION_ERROR, kLost}},
    Row{TARN_E_NAK, {IFD_COMMUNICATION_ERROR, kKept}},
    Row{TARN_E_NOPORT, {IFD_COMMUNICATION_ERROR, kLost}},
    Row{TARN_E_READ, {IFD_COMMUNICATION_ERROR, kLost}},
    Row{TARN_E_WRITE, {IFD_COMMUNICATION_ERROR, kLost}},
    Row{TARN_E_NOACK, {IFD_RESPONSE_TIMEOUT, kLost}},  // silent, unplugged or hung up
    Row{TARN_E_SHORTWAIT, {IFD_RESPONSE_TIMEOUT, kKept}},
    Row{TARN_E_ARGUMENT, {IFD_COMMUNICATION_ERROR, kKept}},
    Row{'0', {IFD_NOT_SUPPORTED, kKept}},           // unknown command
    Row{'1', {IFD_NOT_SUPPORTED, kKept}},           // parameter byte not defined
    Row{'2', {IFD_COMMUNICATION_ERROR, kKept}},     // request data wrong
    Row{'3', {IFD_ICC_NOT_PRESENT, kKept}},         // no card in the reader
    Row{'4', {IFD_ICC_NOT_PRESENT, kKept}},         // the card is not where the command needs it
    Row{'5', {IFD_COMMUNICATION_ERROR, kKept}},     // no magnetic data stored
    Row{'7', {IFD_ICC_NOT_PRESENT, kKept}},         // no chip of that kind answers
    Row{'8', {IFD_COMMUNICATION_ERROR, kKept}},     // the chip is not powered
    Row{'9', {IFD_PROTOCOL_NOT_SUPPORTED, kKept}},  // exchange protocol is not the chip's
    Row{':', {IFD_ICC_NOT_PRESENT, kKept}},         // no such SAM socket
};

}  // namespace

Outcome outcome_of(int result) {
  const auto row = std::find_if(kTable.begin(), kTable.end(),
                                [result](const Row& r) { return r.result == result; });
  return row == kTable.end() ? Outcome{IFD_COMMUNICATION_ERROR, kKept} : row->outcome;
}

}  // namespace tarn_ifd
