// CardReader.ChipPower and CardReader.ChipIO for the three chip interfaces: the contact card,
// the SAM sockets and the contactless card.
#include <array>
#include <vector>

#include "Tarn_DLL.h"
#include "card_reader.h"
#include "payload.h"
#include "result_codes.h"

namespace kiosk {
namespace {

// Caps on the decoded chipData of CardReader.ChipIO: contact and SAM exchanges take up to
// kContactApdu bytes, the contactless exchange up to kContactlessApdu.
constexpr std::size_t kContactApdu = 291;
constexpr std::size_t kContactlessApdu = 290;

struct Interface {
  std::string kind;  // contact, sam, contactless
  unsigned socket = 0;
  // The index of this interface in CardReader::chip_protocol: the contact slot, the slot of SAM
  // socket `socket`, or the contactless slot for anything else.
  unsigned slot() const {
    return kind == "contact" ? kContactSlot
           : kind == "sam"   ? tarn::slots::sam(socket)
                             : kContactlessSlot;
  }
};

Interface interface_of(const Payload& p) {
  // interface defaults to contact. sam is read whatever the interface, from 0 to TARN_SAM_SOCKETS
  // - 1 with 0 by default.
  Interface i{p.choice("interface", {"contact", "sam", "contactless"}, "contact")};
  i.socket = static_cast<unsigned>(p.integer("sam", 0, TARN_SAM_SOCKETS - 1, 0));
  return i;
}

// Contactless always reports chipTypeAPart4. For the other interfaces '1' is T=1, and every other
// value, including 0 for an unpowered chip, reads as chipT0.
const char* protocol_name(char protocol, const Interface& i) {
  if (i.kind == "contactless") return "chipTypeAPart4";
  return protocol == '1' ? "chipT1" : "chipT0";
}

// payload.chipProtocol: any value clients may send; one the interface does not speak is refused
// with protocolNotSupported. chipProtocolNotRequired (or none) takes the protocol of the last
// reset.
std::string wanted_protocol(const Payload& p, const Interface& i, char powered) {
  const std::string asked =
      p.choice("chipProtocol",
               {"chipT0", "chipT1", "chipProtocolNotRequired", "chipTypeAPart3", "chipTypeAPart4",
                "chipTypeB", "chipTypeNFC"},
               "chipProtocolNotRequired");
  // With chipProtocolNotRequired the protocol comes from the slot's last reset: a slot whose reset
  // reported '1' gives chipT1, and an unpowered slot (0) gives chipT0.
  return asked == "chipProtocolNotRequired" ? protocol_name(powered, i) : asked;
}

// Contactless speaks only chipTypeAPart4, and contact and SAM speak only T=0 and T=1, so
// chipTypeAPart3, chipTypeB and chipTypeNFC are always refused.
bool speaks(const Interface& i, const std::string& protocol) {
  if (i.kind == "contactless") return protocol == "chipTypeAPart4";
  return protocol == "chipT0" || protocol == "chipT1";
}

Completion answer(const char* protocol, const unsigned char* data, std::size_t size) {
  return Completion::succeeded({{"chipProtocol", protocol}, {"chipData", to_base64(data, size)}});
}

Completion power_contact(CardReader& reader, const std::string& action) {
  // The recorded protocol is cleared before the library call and stays cleared even when the
  // power-off fails.
  if (action == "off") {
    reader.chip_protocol[kContactSlot] = 0;
    return reader_result("Tarn_CpuCardPowerOff", Tarn_CpuCardPowerOff(reader.port()));
  }
  // Moves a card that is inside to the contacts first. This gives noMedia when no card is inside,
  // and a reader failure is returned as it is.
  if (Completion moved = reader.bring_card_to(TARN_POSITION_CONTACTS); !moved.ok()) return moved;
  unsigned char protocol = 0, length = 0;
  std::array<unsigned char, TARN_ATR_MAX> atr{};
  const bool cold = action == "cold";
  const int r = cold ? Tarn_CpuCardColdReset(reader.port(), &protocol, atr.data(), &length)
                     : Tarn_CpuCardWarmReset(reader.port(), '0', &protocol, atr.data(), &length);
  if (r != TARN_OK)
    return reader_result(cold ? "Tarn_CpuCardColdReset" : "Tarn_CpuCardWarmReset", r);
  // Recording the reset's protocol lets a later ChipIO without chipProtocol choose T=0 or T=1 by
  // itself.
  reader.chip_protocol[kContactSlot] = static_cast<char>(protocol);
  return answer(protocol == '1' ? "chipT1" : "chipT0", atr.data(), length);
}

Completion power_sam(CardReader& reader, const Interface& i, const std::string& action) {
  // The socket is selected before every action, off included, so a selection failure ends the
  // command before anything is cleared.
  if (const int r = Tarn_SimSelect(reader.port(), i.socket); r != TARN_OK)
    return reader_result("Tarn_SimSelect", r);
  if (action == "off") {
    reader.chip_protocol[i.slot()] = 0;
    return reader_result("Tarn_SimCardPowerOff", Tarn_SimCardPowerOff(reader.port()));
  }
  unsigned char protocol = 0;
  int length = 0;
  std::array<unsigned char, TARN_ATR_MAX> atr{};
  const bool cold = action == "cold";
  const int r = cold ? Tarn_SimColdReset(reader.port(), &protocol, atr.data(), &length)
                     : Tarn_SimWarmReset(reader.port(), '0', &protocol, atr.data(), &length);
  if (r != TARN_OK) return reader_result(cold ? "Tarn_SimColdReset" : "Tarn_SimWarmReset", r);
  reader.chip_protocol[i.slot()] = static_cast<char>(protocol);
  return answer(protocol == '1' ? "chipT1" : "chipT0", atr.data(),
                static_cast<std::size_t>(length));
}

// The contactless field has no power-off command: "off" only forgets the card's session here.
Completion power_contactless(CardReader& reader, const std::string& action) {
  if (action == "off") {
    reader.chip_protocol[kContactlessSlot] = 0;
    return {};
  }
  if (Completion moved = reader.bring_card_to(TARN_POSITION_FIELD); !moved.ok()) return moved;
  std::vector<unsigned char> ats(TARN_TYPEA_POWER_MAX);
  if (const int r = Tarn_CPUTypeACardPowerOn(reader.port(), ats.data()); r != TARN_OK)
    return reader_result("Tarn_CPUTypeACardPowerOn", r);
  reader.chip_protocol[kContactlessSlot] = kTypeAPowered;
  // The power-on reply carries no length; the ATS's first byte is its own length (TL).
  const std::size_t size = std::min<std::size_t>(ats[0] ? ats[0] : 1, TARN_TYPEA_POWER_MAX);
  return answer("chipTypeAPart4", ats.data(), size);
}

Completion chip_power(CardReader& reader, Job& job) {
  const Payload p(job.command().payload);
  const std::string action = p.choice("chipPower", {"cold", "warm", "off"}, nullptr);
  const Interface i = interface_of(p);
  // Anything but sam and contactless takes the contact path, which is also the default interface.
  if (i.kind == "sam") return power_sam(reader, i, action);
  if (i.kind == "contactless") return power_contactless(reader, action);
  return power_contact(reader, action);
}

Completion chip_io(CardReader& reader, Job& job) {
  const Payload p(job.command().payload);
  const Interface i = interface_of(p);
  const auto apdu = p.base64("chipData", i.kind == "contactless" ? kContactlessApdu : kContactApdu);
  // Four bytes is the shortest command APDU: its CLA, INS, P1 and P2 header.
  if (apdu.size() < 4)
    return Completion::failed(CompletionCode::invalidData,
                              "payload.chipData holds fewer than 4 bytes");
  // The protocol is checked before any card is moved, so a refused request leaves the card where
  // it is.
  const std::string wanted = wanted_protocol(p, i, reader.chip_protocol[i.slot()]);
  if (!speaks(i, wanted))
    return Completion::command_error("protocolNotSupported",
                                     "the " + i.kind + " interface does not speak " + wanted);
  // The contact card is brought to the contacts: whether it is powered there is the reader's word.
  if (i.kind == "contact")
    if (Completion moved = reader.bring_card_to(TARN_POSITION_CONTACTS); !moved.ok()) return moved;
  // One response buffer, sized for the contactless reply, serves every path. The assertion keeps
  // it at least as large as a contact reply.
  static_assert(TARN_APDU_RESPONSE_MAX <= TARN_RF_APDU_RESPONSE_MAX);
  std::array<unsigned char, TARN_RF_APDU_RESPONSE_MAX> response{};
  int length = 0;
  const int n = static_cast<int>(apdu.size());
  if (i.kind == "contactless") {
    unsigned char leading = 0;
    const int r =
        Tarn_CPUTypeBAPDU(reader.port(), 0, n, apdu.data(), &leading, response.data(), &length);
    if (r != TARN_OK) return reader_result("Tarn_CPUTypeBAPDU", r);
    return answer("chipTypeAPart4", response.data(), static_cast<std::size_t>(length));
  }
  if (i.kind == "sam")
    if (const int r = Tarn_SimSelect(reader.port(), i.socket); r != TARN_OK)
      return reader_result("Tarn_SimSelect", r);
  const bool t1 = wanted == "chipT1";
  const bool sam = i.kind == "sam";
  // The routine and its name are chosen together, so reader_result names the call that failed.
  const auto exchange =
      sam ? (t1 ? Tarn_SimT1APDU : Tarn_SimT0APDU) : (t1 ? Tarn_CPUT1APDU : Tarn_CPUT0APDU);
  const char* name =
      sam ? (t1 ? "Tarn_SimT1APDU" : "Tarn_SimT0APDU") : (t1 ? "Tarn_CPUT1APDU" : "Tarn_CPUT0APDU");
  if (const int r = exchange(reader.port(), n, apdu.data(), response.data(), &length); r != TARN_OK)
    return reader_result(name, r);
  return answer(t1 ? "chipT1" : "chipT0", response.data(), static_cast<std::size_t>(length));
}

}  // namespace

// Both commands capture the reader by reference, so the reader must outlive its registered
// commands.
void add_chip_commands(CardReader& reader) {
  reader.add("CardReader.ChipPower", Lane::Commands,
             [&reader](Job& job) { return chip_power(reader, job); });
  reader.add("CardReader.ChipIO", Lane::Commands,
             [&reader](Job& job) { return chip_io(reader, job); });
}

}  // namespace kiosk
