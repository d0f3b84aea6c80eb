// Power up, warm reset and power down per slot: the contact card's and the SAM sockets' reset
// commands, the contactless power on. The ATR is kept for pcscd's TAG_IFD_ATR.
#include "Tarn_DLL.h"
#include "reader.h"
#include "result_table.h"

namespace tarn_ifd {
namespace {

constexpr int kWarmResetClass = '0';  // the reader's 5 V class

// The reset commands of one interface, with the ATR length as an int for both.
struct ResetCommands {
  int (*cold)(void*, unsigned char*, unsigned char*, int*);
  int (*warm)(void*, unsigned char*, unsigned char*, int*);
  int (*off)(void*);
};

const ResetCommands kContactResets{
    [](void* port, unsigned char* protocol, unsigned char* atr, int* length) {
      unsigned char n = 0;
      const int result = Tarn_CpuCardColdReset(port, protocol, atr, &n);
      *length = n;
      return result;
    },
    [](void* port, unsigned char* protocol, unsigned char* atr, int* length) {
      unsigned char n = 0;
      const int result = Tarn_CpuCardWarmReset(port, kWarmResetClass, protocol, atr, &n);
      *length = n;
      return result;
    },
    Tarn_CpuCardPowerOff};

const ResetCommands kSamResets{
    Tarn_SimColdReset,
    [](void* port, unsigned char* protocol, unsigned char* atr, int* length) {
      return Tarn_SimWarmReset(port, kWarmResetClass, protocol, atr, length);
    },
    Tarn_SimCardPowerOff};

// A reader's error byte other than "no card" (or "no chip") says the power action failed; link
// failures stay what they are.
RESPONSECODE power_failure(int result) {
  const RESPONSECODE code = outcome_of(result).code;
  return result > 0 && code != IFD_ICC_NOT_PRESENT ? IFD_ERROR_POWER_ACTION : code;
}

}  // namespace

RESPONSECODE Reader::power(unsigned slot, DWORD action, Bytes& atr) {
  const auto lock = lock_after_presence();
  if (action != IFD_POWER_UP && action != IFD_POWER_DOWN && action != IFD_RESET)
    return IFD_NOT_SUPPORTED;
  const Slot where = *layout().slot_of(slot);
  const RESPONSECODE code = where.kind == Interface::Contactless
                                ? power_field(action)
                                : power_contact(slot, where, action);
  atr = code == IFD_SUCCESS ? slots_[slot].atr : Bytes{};
  return code;
}

RESPONSECODE Reader::power_contact(unsigned slot, const Slot& where, DWORD action) {
  const bool sam = where.kind == Interface::Sam;
  const ResetCommands& commands = sam ? kSamResets : kContactResets;
  if (sam) {
    if (const int result = select_socket(where.socket); result != TARN_OK)
      return power_failure(result);
  }
  if (action == IFD_POWER_DOWN) {
    forget(slot, false);
    return outcome_of(call("power off", commands.off)).code;
  }
  const auto reset =
      action == IFD_RESET && !slots_[slot].atr.empty() ? commands.warm : commands.cold;
  std::uint8_t protocol = 0;
  Bytes atr(TARN_ATR_MAX);
  int length = 0;
  const int result =
      call("reset", [&](void* port) { return reset(port, &protocol, atr.data(), &length); });
  atr.resize(result == TARN_OK ? static_cast<std::size_t>(std::max(length, 0)) : 0);
  const RESPONSECODE code = keep_atr(slot, result, protocol == '1' ? 1 : 0, std::move(atr));
  if (code == IFD_ERROR_POWER_ACTION && result == TARN_OK) call("power off", commands.off);
  return code;
}

// The contactless field has no power off: power down only forgets the card's session, and the
// next power up starts a new one.
RESPONSECODE Reader::power_field(DWORD action) {
  if (action == IFD_POWER_DOWN) {
    forget(layout().contactless(), false);
    return IFD_SUCCESS;
  }
  const auto chip = field_chip();
  if (!chip) return IFD_COMMUNICATION_ERROR;
  if (*chip == FieldChip::None) return IFD_ICC_NOT_PRESENT;
  static_assert(TARN_TYPEB_POWER_MAX <= TARN_TYPEA_POWER_MAX);
  std::array<std::uint8_t, TARN_TYPEA_POWER_MAX> reply{};
  const bool type_a = *chip == FieldChip::TypeA;
  const int result = call("contactless power on", [&](void* port) {
    return type_a ? Tarn_CPUTypeACardPowerOn(port, reply.data())
                  : Tarn_CPUTypeBCardPowerOn(port, reply.data());
  });
  // The reply carries no length: an ATS starts with its own, an ATQB is 12 bytes.
  const std::size_t length = type_a ? reply[0] : 12;
  const Bytes atr = type_a ? atr_from_ats(std::span(reply).first(length))
                           : atr_from_atqb(std::span(reply).first(length));
  return keep_atr(layout().contactless(), result, 1, result == TARN_OK ? atr : Bytes{});
}

// An ATR that is empty or longer than PC/SC allows is a failed power up.
RESPONSECODE Reader::keep_atr(unsigned slot, int result, std::uint8_t protocol, Bytes atr) {
  forget(slot, false);
  if (result != TARN_OK) return power_failure(result);
  if (atr.empty() || atr.size() > MAX_ATR_SIZE) return IFD_ERROR_POWER_ACTION;
  slots_[slot].atr = std::move(atr);  // a lost card is still reported gone to pcscd first
  slots_[slot].protocol = protocol;
  return IFD_SUCCESS;
}

RESPONSECODE Reader::set_protocol(unsigned slot, DWORD protocol) {
  const auto lock = lock_after_presence();
  const SlotState& state = slots_[slot];
  if (state.atr.empty()) return IFD_COMMUNICATION_ERROR;
  const DWORD own = state.protocol == 1 ? SCARD_PROTOCOL_T1 : SCARD_PROTOCOL_T0;
  // The contactless exchange is one command whatever the protocol the application names.
  if (slot == layout().contactless() &&
      (protocol == SCARD_PROTOCOL_T0 || protocol == SCARD_PROTOCOL_T1))
    return IFD_SUCCESS;
  return protocol == own ? IFD_SUCCESS : IFD_PROTOCOL_NOT_SUPPORTED;
}

}  // namespace tarn_ifd
