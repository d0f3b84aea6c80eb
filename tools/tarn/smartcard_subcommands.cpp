// Sub-commands for chip cards: resets and raw APDUs on the contact channel, the SAM sockets and
// the contactless field; the EMV steps and card number; identity number; social-security cards.
//
// With --sim the customer's card is put where a command needs it (contacts or antenna), and a
// card file holding a SAM goes into the socket that the command names.

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <string>

#include "Tarn_DLL.h"
#include "automation/charset.h"
#include "cli.h"
#include "result_text.h"

namespace tarn_tool {
namespace {

// Each buffer takes the largest of the library's limits for the channels that share it, so one
// buffer type serves every branch of power_on and of send_apdu.
template <int size>
using Buffer = std::array<unsigned char, size>;
// What a power-on or reset writes, and what an APDU on any channel writes.
using PowerAnswer = Buffer<std::max({TARN_ATR_MAX, TARN_TYPEA_POWER_MAX, TARN_TYPEB_POWER_MAX})>;
using Response = Buffer<std::max(TARN_APDU_RESPONSE_MAX, TARN_RF_APDU_RESPONSE_MAX)>;

void need(Args args, std::size_t min, std::size_t max) {
  if (args.size() < min || args.size() > max) throw UsageError{"wrong number of arguments"};
}

// The first n bytes of an output (none for a negative n, all of it for a larger one).
std::span<const unsigned char> first(std::span<const unsigned char> b, int n) {
  // The count is clamped to 0..size; for example, n = -1 gives no bytes and a length beyond the
  // buffer gives the whole buffer.
  return b.first(std::min(b.size(), static_cast<std::size_t>(std::max(n, 0))));
}

// A chip channel: "contact", "sam0" to "sam7", "typea" or "typeb".
struct Channel {
  // socket is used only for Sam, where channel_arg sets it to 0..7.
  enum Kind { Contact, Sam, TypeA, TypeB } kind;
  int socket = 0;
};

Channel channel_arg(const std::string& text) {
  if (text == "contact") return {Channel::Contact};
  if (text == "typea") return {Channel::TypeA};
  if (text == "typeb") return {Channel::TypeB};
  // "sam3" gives socket 3, while "sam8" and "sam10" fall through to the usage error.
  if (text.size() == 4 && text.starts_with("sam") && text[3] >= '0' && text[3] <= '7')
    return {Channel::Sam, text[3] - '0'};
  throw UsageError{"channel is contact, sam0..sam7, typea or typeb: '" + text + "'"};
}

// With the virtual reader: the card goes to the contacts or the antenna, a SAM into its socket.
void bring_card(Session& s, const Channel& channel) {
  // Without the virtual reader the card is assumed to be in place already.
  if (!s.sim) return;
  if (channel.kind == Channel::Sam) {
    // A SAM socket is loaded only when the card file holds a SAM; otherwise the socket keeps
    // whatever it held.
    if (s.card.sam)
      s.sim->update_state(
          [&](readersim::ReaderState& st) { st.chips.sams[channel.socket] = s.card; });
    return;
  }
  // Both contactless kinds put the card in the RF field.
  s.sim->place_card(s.card, channel.kind == Channel::Contact ? readersim::Position::IcContacts
                                                             : readersim::Position::RfField);
}

// Powers the chip: cold reset or power on. Returns the protocol character ("0"/"1"; "C" for a
// contactless chip) or 0 after reporting a failure.
char power_on(Session& s, const Channel& channel) {
  // Starts as 'C' because the contactless power-on calls report no protocol, so 'C' survives only
  // for them. A return of 0 means failure, which callers test with !.
  unsigned char protocol = 'C';
  PowerAnswer answer{};
  int length = 0;
  int r = TARN_OK;
  switch (channel.kind) {
    case Channel::Contact: {
      unsigned char n = 0;
      r = Tarn_CpuCardColdReset(s.port, &protocol, answer.data(), &n);
      // The contact reset reports its length in an unsigned char, which is widened here.
      length = n;
      break;
    }
    case Channel::Sam:
      // The socket is selected first, and a failed select skips the cold reset.
      if ((r = Tarn_SimSelect(s.port, channel.socket)) == TARN_OK)
        r = Tarn_SimColdReset(s.port, &protocol, answer.data(), &length);
      break;
    case Channel::TypeA:
      r = Tarn_CPUTypeACardPowerOn(s.port, answer.data());
      break;
    case Channel::TypeB:
      r = Tarn_CPUTypeBCardPowerOn(s.port, answer.data());
      break;
  }
  if (r != TARN_OK) {
    report("power on", r);
    return 0;
  }
  if (protocol == 'C')
    std::printf("powered on\n");
  else
    std::printf("protocol T=%c, ATR (%d bytes): %s\n", protocol, length,
                hex(first(answer, length)).c_str());
  return static_cast<char>(protocol);
}

int send_apdu(Session& s, const Channel& channel, char protocol,
              const std::vector<std::uint8_t>& apdu, Response& response, int& length) {
  const int n = static_cast<int>(apdu.size());
  // Protocol '1' picks T=1; any other character, including 'C', picks T=0 for the contact and SAM
  // channels.
  const bool t1 = protocol == '1';
  unsigned char leading = 0;
  switch (channel.kind) {
    case Channel::Contact:
      return t1 ? Tarn_CPUT1APDU(s.port, n, apdu.data(), response.data(), &length)
                : Tarn_CPUT0APDU(s.port, n, apdu.data(), response.data(), &length);
    case Channel::Sam:
      return t1 ? Tarn_SimT1APDU(s.port, n, apdu.data(), response.data(), &length)
                : Tarn_SimT0APDU(s.port, n, apdu.data(), response.data(), &length);
    // TypeA and TypeB share this branch, and the byte written to leading is not printed.
    default:
      return Tarn_CPUTypeBAPDU(s.port, 0, n, apdu.data(), &leading, response.data(), &length);
  }
}

// A warm reset of a powered contact or SAM chip with the parameter character "0".."2".
int warm_reset(Session& s, const Channel& channel, std::uint8_t parameter) {
  unsigned char protocol = 0, n = 0;
  Buffer<TARN_ATR_MAX> atr{};
  int length = 0;
  const int r = channel.kind == Channel::Contact
                    ? Tarn_CpuCardWarmReset(s.port, parameter, &protocol, atr.data(), &n)
                    : Tarn_SimWarmReset(s.port, parameter, &protocol, atr.data(), &length);
  if (r != TARN_OK) return report("warm reset", r);
  // The contact warm reset wrote its length to n; the SAM call wrote length directly.
  if (channel.kind == Channel::Contact) length = n;
  std::printf("warm reset: protocol T=%c, ATR (%d bytes): %s\n", protocol, length,
              hex(first(atr, length)).c_str());
  return 0;
}

int chip_reset(Session& s, Args args) {
  need(args, 1, 3);
  const Channel channel = channel_arg(args[0]);
  // Any second argument means a warm reset, which then needs exactly "warm PARAMETER" on a contact
  // or SAM channel.
  const bool warm = args.size() > 1;
  if (warm && (args.size() != 3 || args[1] != "warm" || channel.kind == Channel::TypeA ||
               channel.kind == Channel::TypeB))
    throw UsageError{"expected: chip-reset contact|samN [warm PARAMETER]"};
  // The parameter is parsed before the card is brought, so a bad byte fails before any reader I/O.
  const std::uint8_t parameter = warm ? byte_arg(args[2], "PARAMETER") : 0;
  bring_card(s, channel);
  // A warm reset runs only after a successful cold reset or power-on.
  if (!power_on(s, channel)) return 1;
  return warm ? warm_reset(s, channel, parameter) : 0;
}

int apdu(Session& s, Args args) {
  // Takes the channel plus 1 to 63 APDUs.
  need(args, 2, 64);
  const Channel channel = channel_arg(args[0]);
  std::vector<std::vector<std::uint8_t>> apdus;
  // Every APDU is parsed from hex before the card is powered, so one bad argument stops the
  // command before any I/O.
  for (const auto& text : args.subspan(1)) apdus.push_back(hex_arg(text));
  bring_card(s, channel);
  const char protocol = power_on(s, channel);
  if (!protocol) return 1;
  for (const auto& command : apdus) {
    Response response{};
    int length = 0;
    std::printf("> %s\n", hex(command).c_str());
    // The first failing APDU ends the command, and the APDUs after it are not sent.
    if (const int r = send_apdu(s, channel, protocol, command, response, length))
      return report("apdu", r);
    std::printf("< %s\n", hex(first(response, length)).c_str());
  }
  return 0;
}

int chip_off(Session& s, Args args) {
  need(args, 1, 1);
  const Channel channel = channel_arg(args[0]);
  if (channel.kind == Channel::Contact) return report("power off", Tarn_CpuCardPowerOff(s.port));
  // Contactless channels have no power-off here.
  if (channel.kind != Channel::Sam) throw UsageError{"only contact and sam chips power off"};
  // The socket is selected first so the named SAM is the one switched off.
  if (const int r = Tarn_SimSelect(s.port, channel.socket)) return report("socket", r);
  return report("power off", Tarn_SimCardPowerOff(s.port));
}

// Packed BCD digits of a card number.
std::string bcd_digits(std::span<const unsigned char> bytes, int count) {
  // count is in digits, two per byte with the high nibble first. For example, bytes 62 25 with
  // count 3 give "622". Nibbles above 9 appear as letters, and the loop stops at the end of bytes
  // even when count is larger.
  std::string digits;
  for (int i = 0; i < count && static_cast<std::size_t>(i / 2) < bytes.size(); ++i) {
    const unsigned char b = bytes[static_cast<std::size_t>(i / 2)];
    digits += "0123456789ABCDEF"[i % 2 ? b & 0x0F : b >> 4];
  }
  return digits;
}

struct EmvStep {
  const char* name;
  int(TARN_CALL* contact)(TARN_HANDLE);
  int(TARN_CALL* contactless)(TARN_HANDLE);
};

// The steps run in this order, each needing the one before it.
constexpr EmvStep kEmvSteps[] = {
    {"select payment system environment", Tarn_SelectPSE, Tarn_CPUTypeASelectPSE},
    {"read its directory record", Tarn_ReadPSEDirFile, Tarn_CPUTypeAReadPSEDirFile},
    {"select the debit application", Tarn_SelectADFFile, Tarn_CPUTypeASelectADFFile},
    {"get processing options", Tarn_GPOCMD, Tarn_CPUTypeAGPOCMD},
};

int card_number(Session& s, Args args) {
  need(args, 0, 1);
  if (!args.empty() && args[0] != "--rf") throw UsageError{"expected: card-number [--rf]"};
  const bool rf = !args.empty();
  const Channel channel{rf ? Channel::TypeA : Channel::Contact};
  bring_card(s, channel);
  if (!power_on(s, channel)) return 1;
  // Runs after a successful power-on and stops at the first step that does not return TARN_OK.
  for (const EmvStep& step : kEmvSteps) {
    const int r = rf ? step.contactless(s.port) : step.contact(s.port);
    // Result 0 shows as "90 00", result 1 as "refused", and any other value as the library's text,
    // before the failure is reported.
    std::printf("%s: %s\n", step.name,
                r == 0   ? "90 00"
                : r == 1 ? "refused"
                         : tarn::result_text(r));
    if (r != TARN_OK) return report(step.name, r);
  }
  Buffer<TARN_RECORD_NUMBER_MAX> number{};
  int count = 0;
  // The record read writes the digit count used by bcd_digits.
  const int r = rf ? Tarn_CPUTypeAReadRecordFile(s.port, &count, number.data())
                   : Tarn_ReadRecordFile(s.port, &count, number.data());
  if (r != TARN_OK) return report("read record", r);
  std::printf("card number (%d digits): %s\n", count, bcd_digits(number, count).c_str());
  return 0;
}

int id_number(Session& s, Args args) {
  need(args, 0, 0);
  char text[TARN_ID_CARD_NUMBER_SIZE] = {};
  if (const int r = Tarn_GetIdCardNo(s.port, text)) return report("id-number", r);
  std::printf("identity card number: %s\n", text);
  return 0;
}

}  // namespace

// Trims trailing spaces and zero bytes, converts GBK to Unicode and then to the locale's charset,
// and returns the trimmed bytes as hex if either conversion fails. Each call sets the process's
// LC_CTYPE from the environment.
std::string from_gbk(std::span<const unsigned char> bytes) {
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == 0))
    bytes = bytes.first(bytes.size() - 1);
  std::setlocale(LC_CTYPE, "");  // the terminal's charset, from the environment
  const auto text = tarn::platform::automation::from_charset(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "GBK");
  const auto out = text ? tarn::platform::automation::to_locale_charset(*text) : std::nullopt;
  return out ? *out : hex(bytes);
}

namespace {

// Copies bytes as they are, including zeros, so printing with %s stops at the first zero byte.
std::string text_of(std::span<const unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

int ss_read(Session& s, Args args) {
  need(args, 0, 0);
  // Unlike ss_field, the card is only placed here and not powered by this tool before the
  // library's all-in-one read.
  bring_card(s, {Channel::Contact});
  Buffer<TARN_SS_ID_NUMBER_SIZE> id{};
  Buffer<TARN_SS_NAME_SIZE> name{};
  Buffer<TARN_SS_CARD_ID_SIZE> card_id{};
  unsigned char gender = 0, nation = 0;
  std::array<unsigned char, TARN_SS_REGIONAL_SIZE> regional{};
  std::array<unsigned char, TARN_SS_BIRTH_DATE_SIZE> birth{};
  if (const int r =
          Tarn_AutoReadSocialSecurityInfoAndCardID(s.port, id.data(), name.data(), &gender, &nation,
                                                   regional.data(), birth.data(), card_id.data()))
    return report("social-security read", r);
  std::printf("card number:     %s\n", text_of(card_id).c_str());
  std::printf("identity number: %s\n", text_of(id).c_str());
  std::printf("name:            %s\n", from_gbk(name).c_str());
  std::printf("gender:          %s\n", describe_byte(gender).c_str());
  std::printf("nation:          %02X\n", nation);
  std::printf("regional code:   %s\n", hex(regional).c_str());
  // The four birth bytes print as hex pairs, so BCD date bytes read as YYYY-MM-DD.
  std::printf("birth date:      %02X%02X-%02X-%02X\n", birth[0], birth[1], birth[2], birth[3]);
  return 0;
}

// size sets how many bytes of the shared buffer are shown, and gbk picks GBK decoding over raw
// text.
struct SsField {
  const char* name;
  int(TARN_CALL* read)(TARN_HANDLE, unsigned char*);
  int size;
  bool gbk;
};

constexpr SsField kSsFields[] = {
    {"id-number", Tarn_ReadSocialSecurityIDNum, TARN_SS_ID_NUMBER_SIZE, false},
    {"name", Tarn_ReadSocialSecurityName, TARN_SS_NAME_SIZE, true},
    {"gender", Tarn_ReadSocialSecurityGender, 1, false},
    {"nation", Tarn_ReadSocialSecurityNation, 1, false},
    {"regional", Tarn_ReadSocialSecurityRegional, TARN_SS_REGIONAL_SIZE, false},
    {"birthday", Tarn_ReadSocialSecurityBirthDay, TARN_SS_BIRTH_DATE_SIZE, false},
};

// One EF06 field step by step: reset, application, file, field.
int ss_field(Session& s, Args args) {
  need(args, 1, 1);
  const SsField* field = nullptr;
  // The names are distinct, so at most one entry matches.
  for (const auto& f : kSsFields)
    if (args[0] == f.name) field = &f;
  if (!field) throw UsageError{"field is id-number, name, gender, nation, regional or birthday"};
  bring_card(s, {Channel::Contact});
  // Order matters: power on, select the application, select EF06, then read the field.
  if (!power_on(s, {Channel::Contact})) return 1;
  if (const int r = Tarn_SelectSocialSecurityApp(s.port)) return report("select application", r);
  if (const int r = Tarn_SelectSocialSecurityBasicFile(s.port)) return report("select EF06", r);
  // Sized for the largest field so that every read fits in one buffer.
  Buffer<std::max(
      {TARN_SS_ID_NUMBER_SIZE, TARN_SS_NAME_SIZE, TARN_SS_REGIONAL_SIZE, TARN_SS_BIRTH_DATE_SIZE})>
      value{};
  if (const int r = field->read(s.port, value.data())) return report(field->name, r);
  const auto bytes = first(value, field->size);
  // The hex form shows beside the text so that bytes which do not print still show.
  std::printf("%s: %s  [%s]\n", field->name,
              field->gbk ? from_gbk(bytes).c_str() : text_of(bytes).c_str(), hex(bytes).c_str());
  return 0;
}

int info_pop(Session& s, Args args) {
  need(args, 0, 0);
  bring_card(s, {Channel::Contact});
  Buffer<TARN_INFO_POP_MAX> info{};
  int length = 0;
  // The library call writes the length, which first clamps to the buffer.
  if (const int r = Tarn_ReadInfoPOP(s.port, info.data(), &length)) return report("info", r);
  std::printf("%d bytes: %s\n", length, hex(first(info, length)).c_str());
  return 0;
}

// Each entry gives name, usage, help and handler; smartcard_subcommands exposes the table.
const SubCommand kCommands[] = {
    {"chip-reset", "CHANNEL [warm P]",
     "reset a chip and show its ATR (contact, sam0..7, typea, typeb); then a warm reset",
     chip_reset},
    {"apdu", "CHANNEL HEX...", "power a chip on and send APDUs in hex", apdu},
    {"chip-off", "contact|samN", "power a contact or SAM chip off", chip_off},
    {"card-number", "[--rf]", "EMV steps on a PBOC card and its number", card_number},
    {"id-number", "", "identity card number (ten digits)", id_number},
    {"ss-read", "", "social-security card: all fields and the card number", ss_read},
    {"ss-field", "FIELD", "one social-security field, step by step", ss_field},
    {"info-pop", "", "card number, identity number and name joined by &, card out", info_pop},
};

}  // namespace

std::span<const SubCommand> smartcard_subcommands() {
  return kCommands;
}

}  // namespace tarn_tool
