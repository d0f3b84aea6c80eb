// Social-security cards: application and file selections, the seven field readers, the combined
// read of the basic personal data, the "Auto" flows that reset the card first, and the one-call
// card-information read that moves the card out afterwards.
#include <algorithm>
#include <cstring>

#include "Tarn_DLL.h"
#include "arguments.h"
#include "card_response.h"
#include "social_security_apdus.h"
#include "time/clock.h"

namespace tarn {
namespace {

// These selections use P1 = 02 and are checked by their status. They differ from the P1 = 00
// selections that the POP read sends unchecked.
constexpr std::uint8_t kSelectBasicFile[] = {0x00, 0xA4, 0x02, 0x00, 0x02, 0xEF, 0x06};
constexpr std::uint8_t kSelectCardFile[] = {0x00, 0xA4, 0x02, 0x00, 0x02, 0xEF, 0x05};
// READ RECORD of record 1 with P2 = 05 and no Le; take_info_fields picks the six fields out of the
// whole reply.
constexpr std::uint8_t kReadAllRecords[] = {0x00, 0xB2, 0x01, 0x05};

// Response capacities: field reads and selections use 400, the combined read uses 200.
constexpr std::size_t kResponse = 400;
constexpr std::size_t kInfoResponse = 200;
// ATR buffer for the cold resets; the ATR itself is discarded.
constexpr std::size_t kMaxAtr = 96;
// Milliseconds: kStepPause follows each reset and selection in the Auto flows, and kFlowPause
// separates the two flows of the info-and-card-ID read.
constexpr unsigned kStepPause = 30;
constexpr unsigned kFlowPause = 100;

constexpr std::uint8_t kSelectEf05[] = {0x00, 0xA4, 0x00, 0x00, 0x02, 0xEF, 0x05};
constexpr std::uint8_t kSelectEf06[] = {0x00, 0xA4, 0x00, 0x00, 0x02, 0xEF, 0x06};
// One buffer of this size is reused for all six POP steps.
constexpr std::size_t kPopResponse = 255;

// A field: its READ RECORD (Le = the offset of the status word) and its size; size 0 means as
// many bytes as the record's length byte says, never reaching into the status word.
struct Field {
  // Its Le byte (index 4) also serves as the offset where the success status must sit.
  std::span<const std::uint8_t> apdu;
  std::size_t size;
};

// Le counts a tag byte, a length byte and the value: 3 for a one-byte value, 5 for Regional's
// three bytes, 6 for BirthDay's four.
constexpr std::uint8_t kReadGender[] = {0x00, 0xB2, 0x03, 0x04, 0x03};
constexpr std::uint8_t kReadNation[] = {0x00, 0xB2, 0x04, 0x04, 0x03};
constexpr std::uint8_t kReadRegional[] = {0x00, 0xB2, 0x05, 0x04, 0x05};
constexpr std::uint8_t kReadBirthDay[] = {0x00, 0xB2, 0x06, 0x04, 0x06};

// These take the record's own length byte, capped at Le - 2. For the name (Le 0x20 = 32) that is
// at most 30 bytes.
constexpr Field kCardNumber{kReadCardNumber, 0};
constexpr Field kIdNumber{kReadIdNumber, 0};
constexpr Field kName{kReadName, 0};
constexpr Field kGender{kReadGender, 1};
constexpr Field kNation{kReadNation, 1};
constexpr Field kRegional{kReadRegional, 3};
constexpr Field kBirthDay{kReadBirthDay, 4};

// Sends the field's READ RECORD over T=0 and requires success at offset Le. It then copies the
// value from offset 2 on. For gender, Le 3 puts the status at offset 3, and the one value byte is
// response[2]. A status failure returns 1; transport and argument failures return their own codes.
int read_field(void* port, const Field& field, unsigned char* out) {
  if (const int refused = check_arguments(port, {out})) return refused;
  CardResponse response(kResponse);
  if (const int result = response.transmit(port, CardChannel::ContactT0, field.apdu)) return result;
  const std::size_t status = field.apdu[4];
  if (!response.success_at(status)) return 1;
  // ID number, Le 0x14 = 20: a length byte of 18 copies 18 bytes, and a length byte of 25 is cut
  // to 18.
  const std::size_t size =
      field.size ? field.size : std::min<std::size_t>(response.at(1), status - 2);
  for (std::size_t i = 0; i < size; ++i) out[i] = response.at(2 + i);
  return TARN_OK;
}

// With status_first, success must be at offset 0 of the response; otherwise it must end the
// response. Any other outcome gives 1.
int select(void* port, std::span<const std::uint8_t> apdu, bool status_first) {
  CardResponse response(kResponse);
  if (const int result = response.transmit(port, CardChannel::ContactT0, apdu)) return result;
  return (status_first ? response.success_at(0) : response.ends_with_success()) ? TARN_OK : 1;
}

// The fields of the combined read: tag, value size, tag offset in the 71- and 93-byte layouts.
struct InfoField {
  std::uint8_t tag;
  std::size_t size;
  std::size_t offset_71;
  std::size_t offset_93;
};

// Order matches the output array: ID number, name, gender, nation, regional, birth date. Each
// value starts two bytes after its tag.
constexpr InfoField kInfoFields[] = {
    {0x08, 18, 0, 0},  {0x09, 30, 20, 20}, {0x0A, 1, 52, 74},
    {0x0B, 1, 55, 77}, {0x0C, 3, 58, 80},  {0x0D, 4, 63, 85},
};
// Reply lengths that select a layout; any other length leaves every output unwritten.
constexpr std::size_t kShortLayout = 71;
constexpr std::size_t kLongLayout = 93;

// In the 71-byte layout the gender tag 0x0A must be at 52, and its byte is copied from 54. A field
// whose tag byte does not match is skipped, and its output stays as the caller left it.
void take_info_fields(const CardResponse& response, unsigned char* const (&outs)[6]) {
  const bool short_layout = response.length() == kShortLayout;
  if (!short_layout && response.length() != kLongLayout) return;
  for (std::size_t f = 0; f < std::size(kInfoFields); ++f) {
    const InfoField& field = kInfoFields[f];
    const std::size_t tag = short_layout ? field.offset_71 : field.offset_93;
    if (response.at(tag) != field.tag) continue;
    for (std::size_t i = 0; i < field.size; ++i) outs[f][i] = response.at(tag + 2 + i);
  }
}

// Pauses kStepPause ms whatever the result, then passes the result through unchanged.
int with_pause(int result) {
  platform::sleep_ms(kStepPause);
  return result;
}

// Cold reset and a pause: the reset's code; `t0` tells whether the card runs T=0.
int reset_card(void* port, bool& t0) {
  unsigned char protocol = 0, atr_length = 0;
  unsigned char atr[kMaxAtr];
  const int result = with_pause(Tarn_CpuCardColdReset(port, &protocol, atr, &atr_length));
  // The reset reports T=0 as the character '0'; a failed reset always leaves t0 false.
  t0 = result == TARN_OK && protocol == '0';
  return result;
}

// The steps are a reset, the application selection, EF05 with the status checked at offset 0, and
// the card-number read. A pause follows each step but the last, and the first nonzero result stops
// the sequence.
int read_card_id_steps(void* port, unsigned char* card_id) {
  bool t0 = false;
  if (const int result = reset_card(port, t0); result != TARN_OK || !t0) return result;
  if (const int result = with_pause(Tarn_SelectSocialSecurityApp(port))) return result;
  if (const int result = with_pause(select(port, kSelectCardFile, true))) return result;
  return Tarn_ReadSocialSecurityCardID(port, card_id);
}

// The card-information pieces: responses joined by "&".
class InfoWriter {
 public:
  // There is no capacity check: the caller's buffer must hold every piece plus one separator
  // between pieces. Pieces of 3 and 5 bytes take 9 bytes.
  explicit InfoWriter(unsigned char* out) : out_(out) {}
  void append(std::span<const std::uint8_t> piece) {
    // The '&' comes before each piece except the first; no terminator is written, so size() is the
    // only length.
    if (pieces_++ > 0) out_[size_++] = '&';
    std::memcpy(out_ + size_, piece.data(), piece.size());
    size_ += piece.size();
  }
  int size() const { return static_cast<int>(size_); }

 private:
  unsigned char* out_;
  std::size_t size_ = 0;
  int pieces_ = 0;
};

struct InfoStep {
  std::span<const std::uint8_t> apdu;
  bool piece;  // its whole response goes into the output
};

// Order matters: EF05 must be selected before the card number is read, and EF06 before the ID and
// name. The three reads yield the three pieces.
constexpr InfoStep kInfoSteps[] = {
    {kSelectSocialSecurityApp, false},
    {kSelectEf05, false},
    {kReadCardNumber, true},
    {kSelectEf06, false},
    {kReadIdNumber, true},
    {kReadName, true},
};

// The six APDUs; status words are not examined. A transport failure ends the read at once.
int read_pop_info(void* port, CardChannel channel, unsigned char* info, int* length) {
  InfoWriter writer(info);
  // The length is written only after all six exchanges succeed.
  CardResponse response(kPopResponse);
  for (const InfoStep& step : kInfoSteps) {
    if (const int result = response.transmit(port, channel, step.apdu)) return result;
    if (step.piece) writer.append(response.received());
  }
  *length = writer.size();
  return TARN_OK;
}

}  // namespace
}  // namespace tarn

using namespace tarn;

// The application selection is checked at the end of the response; the basic-file selection is
// checked at offset 0.
extern "C" TARN_API int TARN_CALL Tarn_SelectSocialSecurityApp(TARN_HANDLE port) {
  return select(port, kSelectSocialSecurityApp, false);
}

extern "C" TARN_API int TARN_CALL Tarn_SelectSocialSecurityBasicFile(TARN_HANDLE port) {
  return select(port, kSelectBasicFile, true);
}

// Each reader needs the right file selected first: EF05 for the card number, EF06 for the others.
extern "C" TARN_API int TARN_CALL Tarn_ReadSocialSecurityCardID(TARN_HANDLE port,
                                                                unsigned char* value) {
  return read_field(port, kCardNumber, value);
}
extern "C" TARN_API int TARN_CALL Tarn_ReadSocialSecurityIDNum(TARN_HANDLE port,
                                                               unsigned char* value) {
  return read_field(port, kIdNumber, value);
}
extern "C" TARN_API int TARN_CALL Tarn_ReadSocialSecurityName(TARN_HANDLE port,
                                                              unsigned char* value) {
  return read_field(port, kName, value);
}
extern "C" TARN_API int TARN_CALL Tarn_ReadSocialSecurityGender(TARN_HANDLE port,
                                                                unsigned char* value) {
  return read_field(port, kGender, value);
}
extern "C" TARN_API int TARN_CALL Tarn_ReadSocialSecurityNation(TARN_HANDLE port,
                                                                unsigned char* value) {
  return read_field(port, kNation, value);
}
extern "C" TARN_API int TARN_CALL Tarn_ReadSocialSecurityRegional(TARN_HANDLE port,
                                                                  unsigned char* value) {
  return read_field(port, kRegional, value);
}
extern "C" TARN_API int TARN_CALL Tarn_ReadSocialSecurityBirthDay(TARN_HANDLE port,
                                                                  unsigned char* value) {
  return read_field(port, kBirthDay, value);
}

// Sends only the READ RECORD. Tarn_AutoReadSocialSecurityInfo does the reset and both selections
// before calling this.
extern "C" TARN_API int TARN_CALL Tarn_ReadSocialSecurityInfo(
    TARN_HANDLE port, unsigned char* id_number, unsigned char* name, unsigned char* gender,
    unsigned char* nation, unsigned char* regional, unsigned char* birth_date) {
  if (const int refused =
          check_arguments(port, {id_number, name, gender, nation, regional, birth_date}))
    return refused;
  CardResponse response(kInfoResponse);
  if (const int result = response.transmit(port, CardChannel::ContactT0, kReadAllRecords))
    return result;
  // A non-success status returns 1; any outputs whose tag or layout does not match are left
  // untouched while TARN_OK is still returned.
  if (!response.ends_with_success()) return 1;
  unsigned char* const outs[6] = {id_number, name, gender, nation, regional, birth_date};
  take_info_fields(response, outs);
  return TARN_OK;
}

// Unlike the card-ID flow, this one leaves the card powered.
extern "C" TARN_API int TARN_CALL Tarn_AutoReadSocialSecurityInfo(
    TARN_HANDLE port, unsigned char* id_number, unsigned char* name, unsigned char* gender,
    unsigned char* nation, unsigned char* regional, unsigned char* birth_date) {
  if (const int refused =
          check_arguments(port, {id_number, name, gender, nation, regional, birth_date}))
    return refused;
  bool t0 = false;
  if (const int result = reset_card(port, t0); result != TARN_OK || !t0) return result;
  if (const int result = with_pause(Tarn_SelectSocialSecurityApp(port))) return result;
  if (const int result = with_pause(Tarn_SelectSocialSecurityBasicFile(port))) return result;
  return Tarn_ReadSocialSecurityInfo(port, id_number, name, gender, nation, regional, birth_date);
}

extern "C" TARN_API int TARN_CALL Tarn_AutoReadSocialSecurityCardID(TARN_HANDLE port,
                                                                    unsigned char* card_id) {
  if (const int refused = check_arguments(port, {card_id})) return refused;
  const int result = read_card_id_steps(port, card_id);
  // Power-off runs whether the steps succeed or fail, and its own result is ignored.
  Tarn_CpuCardPowerOff(port);
  return result;
}

extern "C" TARN_API int TARN_CALL Tarn_AutoReadSocialSecurityInfoAndCardID(
    TARN_HANDLE port, unsigned char* id_number, unsigned char* name, unsigned char* gender,
    unsigned char* nation, unsigned char* regional, unsigned char* birth_date,
    unsigned char* card_id) {
  // Only card_id is checked here; the other six pointers are checked by
  // Tarn_AutoReadSocialSecurityInfo. The second flow resets the card again.
  if (const int refused = check_arguments(port, {card_id})) return refused;
  if (const int result = Tarn_AutoReadSocialSecurityInfo(port, id_number, name, gender, nation,
                                                         regional, birth_date))
    return result;
  platform::sleep_ms(kFlowPause);
  return Tarn_AutoReadSocialSecurityCardID(port, card_id);
}

extern "C" TARN_API int TARN_CALL Tarn_ReadInfoPOP(TARN_HANDLE port, unsigned char* info,
                                                   int* length) {
  if (const int refused = check_arguments(port, {info, length})) return refused;
  unsigned char protocol = 0, atr_length = 0;
  unsigned char atr[kMaxAtr];
  // No pause follows this reset, unlike reset_card.
  if (const int result = Tarn_CpuCardColdReset(port, &protocol, atr, &atr_length)) return result;
  const bool readable = protocol == '0' || protocol == '1';
  if (readable) {
    // The reset's '0' selects T=0 and '1' selects T=1.
    const CardChannel channel = protocol == '0' ? CardChannel::ContactT0 : CardChannel::ContactT1;
    // A failed exchange returns at once, before the card is moved.
    if (const int result = read_pop_info(port, channel, info, length)) return result;
  }
  // A card of another protocol still leaves, but a success would claim outputs never written.
  const int moved = Tarn_MoveCard(port, '4');
  // A failed move returns its own code. An unreadable card otherwise gives TARN_E_FAMILY, and a
  // readable one TARN_OK.
  return moved == TARN_OK && !readable ? TARN_E_FAMILY : moved;
}
