// APDU exchanges per slot: the contact card's and the SAM sockets' T=0 and T=1 commands, the
// contactless exchange. Responses go to the application as the card gave them: a T=0 card's
// 61 xx and 6C xx included, as PC/SC applications expect (they send GET RESPONSE or repeat the
// command with the right Le themselves).
#include <algorithm>

#include "Tarn_DLL.h"
#include "reader.h"
#include "result_table.h"

namespace tarn_ifd {
namespace {

using ApduCommand = int (*)(void*, int, const unsigned char*, unsigned char*, int*);

// By protocol: T=0, T=1.
constexpr std::array<ApduCommand, 2> kContactApdu{Tarn_CPUT0APDU, Tarn_CPUT1APDU};
constexpr std::array<ApduCommand, 2> kSamApdu{Tarn_SimT0APDU, Tarn_SimT1APDU};

// The contactless response is the longer by the byte the reply leads with.
static_assert(TARN_APDU_RESPONSE_MAX <= TARN_RF_APDU_RESPONSE_MAX);
constexpr std::size_t kLargestResponse = TARN_RF_APDU_RESPONSE_MAX;
constexpr std::uint8_t kCardAnswered = 0x00;  // the contactless reply's leading byte

}  // namespace

RESPONSECODE Reader::transmit(unsigned slot, DWORD protocol, std::span<const std::uint8_t> apdu,
                              std::uint8_t* response, DWORD& length) {
  const auto lock = lock_after_presence();
  const DWORD room = length;
  length = 0;
  const SlotState& state = slots_[slot];
  if (state.atr.empty()) return IFD_COMMUNICATION_ERROR;  // not powered
  const Slot where = *layout().slot_of(slot);
  if (where.kind != Interface::Contactless && protocol != state.protocol)
    return IFD_PROTOCOL_NOT_SUPPORTED;
  std::array<std::uint8_t, kLargestResponse> reply{};
  int size = -1;  // stays so when the reader's reply carried no response
  const int n = static_cast<int>(std::min<std::size_t>(apdu.size(), INT32_MAX));
  int result = TARN_OK;
  std::uint8_t leading = kCardAnswered;
  if (where.kind == Interface::Contactless) {
    result = call("contactless APDU", [&](void* port) {
      return Tarn_CPUTypeBAPDU(port, 0, n, apdu.data(), &leading, reply.data(), &size);
    });
  } else {
    if (where.kind == Interface::Sam) result = select_socket(where.socket);
    const ApduCommand exchange =
        (where.kind == Interface::Sam ? kSamApdu : kContactApdu)[state.protocol];
    if (result == TARN_OK)
      result = call(
          "APDU", [&](void* port) { return exchange(port, n, apdu.data(), reply.data(), &size); });
  }
  if (result != TARN_OK) return outcome_of(result).code;
  if (size < 0 || leading != kCardAnswered) return IFD_COMMUNICATION_ERROR;
  // The card's chip answered: it is where its slot says, and presence needs no query for that.
  if (where.kind != Interface::Sam)
    keep_position(where.kind == Interface::Contact ? kAtContacts : kAtAntenna);
  if (static_cast<DWORD>(size) > room) return IFD_ERROR_INSUFFICIENT_BUFFER;
  std::copy_n(reply.begin(), size, response);
  length = static_cast<DWORD>(size);
  return IFD_SUCCESS;
}

}  // namespace tarn_ifd
