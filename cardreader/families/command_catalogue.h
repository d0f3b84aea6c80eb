// Every export of the library in one table: the command bytes it sends, the reply buffer it
// receives into and the largest output it writes into each of the caller's byte buffers. The
// command families build their frames from these entries; the sizes documented in Tarn_DLL.h and
// the buffers the fuzzer hands over are checked against them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "Tarn_DLL.h"

namespace tarn::catalogue {

// Where a command byte comes from.
struct CommandByte {
  // None marks an entry with no framed command (unframed, steps and kernel rows), Fixed means
  // `value` is sent as is, and Argument means the export takes the byte from its caller, so
  // `value` stays 0 and is not used.
  enum Source : std::uint8_t { None, Fixed, Argument };

  // The default byte, source None and value 0, is what unframed(), steps() and kernel() pass for
  // both CM and PM.
  constexpr CommandByte() = default;
  // Left implicit so that the table can write a character or number such as '0' or 0x90 directly
  // where a CommandByte is expected; every byte made this way is Fixed.
  constexpr CommandByte(std::uint8_t byte) : source(Fixed), value(byte) {}  // NOLINT: implicit
  // Built from the default and then changed, because the byte constructor always sets Fixed; the
  // result keeps value 0, which no caller reads for an Argument byte.
  static constexpr CommandByte argument() {
    CommandByte b;
    b.source = Argument;
    return b;
  }

  Source source = None;
  std::uint8_t value = 0;  // the byte sent, when Fixed
};
// The marker the table uses for a byte the caller chooses, e.g. the PM of Tarn_EnterCard or the CM
// of Tarn_SetLedFlickerRate.
inline constexpr CommandByte kFromArgument = CommandByte::argument();

// How an export reaches the reader.
enum class Route : std::uint8_t {
  None,     // no framed exchange: it answers by itself or writes raw link bytes
  Command,  // one framed command, CM and PM as the entry says
  Apdu,     // card APDUs, each one framed command of a CPU-card transport (the entry's CM and PM)
  Steps,    // several commands: those of the exports it runs one after the other
  Kernel,   // the PBOC kernel, whose callbacks run the CPU-card commands
};

// One byte buffer the export writes: the parameter's name as declared, and how many bytes at most.
struct Output {
  std::string_view parameter;
  // largest() also returns 0 for a parameter that is absent, so the consteval lookups below reject
  // a listed output of size 0 as if it were missing.
  std::size_t largest = 0;
};

// Holds up to kCapacity outputs by value in a std::array, so an entry can be constexpr and copied
// freely instead of depending on the lifetime of an initializer list's backing array.
class Outputs {
 public:
  // Seven is the length of kPersonalDataAndCardId, the longest output list in the table.
  static constexpr std::size_t kCapacity = 7;

  constexpr Outputs() = default;
  // Copies the listed outputs into the front of items_ and records their count; a list longer than
  // kCapacity would write past items_, which constant evaluation of the table does not accept.
  constexpr Outputs(std::initializer_list<Output> outputs) : count_(outputs.size()) {
    std::copy(outputs.begin(), outputs.end(), items_.begin());
  }
  // Only the first count_ slots are real; the rest keep an empty parameter name and size 0.
  constexpr std::span<const Output> all() const { return std::span(items_).first(count_); }

 private:
  std::array<Output, kCapacity> items_{};
  std::size_t count_ = 0;
};

// One row per export: its name, how it reaches the reader, its command bytes and reply buffer when
// it has a framed command, and the caller buffers it fills.
struct Entry {
  std::string_view name;
  Route route = Route::None;
  CommandByte cm;
  CommandByte pm;
  std::size_t reply_size = 0;  // bytes of the reply buffer (whole frame), 0 without a command
  Outputs outputs;

  // The largest output of one parameter; 0 when the export writes no such buffer.
  constexpr std::size_t largest(std::string_view parameter) const {
    // A linear search in declaration order; the first output with that parameter name wins. For
    // example, entry("Tarn_Reset").largest("out") is 92.
    for (const Output& output : outputs.all())
      if (output.parameter == parameter) return output.largest;
    // Also the result for every export declared without outputs.
    return 0;
  }
  // All byte outputs together.
  constexpr std::size_t largest_total() const {
    // Sums every listed output. For kPersonalData that is 18 + 30 + 1 + 1 + 3 + 4 = 57 bytes, and
    // for kPersonalDataAndCardId it is 57 + 9 = 66.
    std::size_t total = 0;
    for (const Output& output : outputs.all()) total += output.largest;
    return total;
  }
};

// Reply buffers.
inline constexpr std::size_t kReply = 100;            // most commands
inline constexpr std::size_t kShortReply = 30;        // barcode, counters, external I/O, 15693
inline constexpr std::size_t kStripeReply = 500;      // magnetic-stripe reads
inline constexpr std::size_t kApduReply = 300;        // APDU exchanges
inline constexpr std::size_t kTypeAReply = 500;       // contactless Type A power on
inline constexpr std::size_t kCountedReply = 300;     // memory reads of a caller-given length
inline constexpr std::size_t kIdReply = 32;           // identity-card number
inline constexpr std::size_t kBlockReply = 3000;      // 15693 block reads and writes
inline constexpr std::size_t kInformationReply = 50;  // 15693 information block

// An export with no framed exchange: route None, no command bytes and a reply buffer of 0.
constexpr Entry unframed(std::string_view name, Outputs outputs = {}) {
  return {name, Route::None, {}, {}, 0, outputs};
}
// One framed command. Either byte may be kFromArgument; the caller_pm_command and
// caller_cm_command lookups below tell the shapes apart.
constexpr Entry framed(std::string_view name, CommandByte cm, CommandByte pm,
                       std::size_t reply_size, Outputs outputs = {}) {
  return {name, Route::Command, cm, pm, reply_size, outputs};
}
// APDUs through the transport command of `transport`.
constexpr Entry apdus(std::string_view name, const Entry& transport, Outputs outputs = {}) {
  // Copies the transport's CM, PM and reply size, so Tarn_SelectPSE carries '9', '3' and 300 from
  // kContactT0; only the export's own outputs are kept, and the transport's response buffer is not
  // inherited.
  return {name, Route::Apdu, transport.cm, transport.pm, transport.reply_size, outputs};
}
// Runs the commands of other exports, so it has no command bytes of its own.
constexpr Entry steps(std::string_view name, Outputs outputs = {}) {
  return {name, Route::Steps, {}, {}, 0, outputs};
}
// Reaches the reader only through the kernel's callbacks, so no command bytes are recorded.
constexpr Entry kernel(std::string_view name, Outputs outputs = {}) {
  return {name, Route::Kernel, {}, {}, 0, outputs};
}

// The transports of the card-application commands.
inline constexpr Entry kContactT0 =
    framed("Tarn_CPUT0APDU", '9', '3', kApduReply, {{"response", 290}});
// The same CM 'G' and PM '3' as the Tarn_CPUTypeAAPDU and Tarn_CPUAPDU rows; the contactless
// card-application commands are built from this entry.
inline constexpr Entry kContactless =
    framed("Tarn_CPUTypeBAPDU", 'G', '3', kApduReply, {{"leading", 1}, {"response", 291}});

// Outputs shared by several exports.
inline constexpr Outputs kAtr{{"protocol", 1}, {"atr", 90}, {"atr_length", 1}};
// The same protocol and ATR sizes as kAtr, without the atr_length output.
inline constexpr Outputs kSocketAtr{{"protocol", 1}, {"atr", 90}};
// The six personal fields read from a social-security card, sized per field; the single-field read
// exports list the same sizes as their "value".
inline constexpr Outputs kPersonalData{{"id_number", 18}, {"name", 30},    {"gender", 1},
                                       {"nation", 1},     {"regional", 3}, {"birth_date", 4}};
// kPersonalData plus the 9-byte card identifier.
inline constexpr Outputs kPersonalDataAndCardId{
    {"id_number", 18}, {"name", 30},      {"gender", 1}, {"nation", 1},
    {"regional", 3},   {"birth_date", 4}, {"card_id", 9}};
// Only the byte buffers are listed; track2_length and field55_length are int outputs and are not
// counted here.
inline constexpr Outputs kField55{{"pan_sequence", 1}, {"track2", 36}, {"field55", 178}};
inline constexpr Outputs kCounted{{"out", 255}};  // n bytes, n at most 255

// Lookups scan this array by name and stop at the first match, so each name must appear once.
// Several rows share command bytes (Tarn_PowerOn and Tarn_IcCardPowerOn both send 'E' '0'), which
// is allowed.
inline constexpr Entry kEntries[] = {
    // ---- Port and baud rate ----
    unframed("Tarn_CommOpen"),
    unframed("Tarn_CommOpenWithBaud"),
    unframed("Tarn_CommClose"),
    framed("Tarn_SetCommBaud", 'F', kFromArgument, kReply),  // PM from the rate
    // ---- Reader, card transport, sensors, LEDs ----
    framed("Tarn_Reset", '0', kFromArgument, kReply, {{"out", 92}}),
    framed("Tarn_CheckCardPosition", '1', '0', kReply, {{"status", 1}}),
    framed("Tarn_CheckSensorStates", '1', '1', kReply, {{"states", 7}}),
    framed("Tarn_CheckSensorVoltage", '1', '2', kReply, {{"voltages", 12}}),
    framed("Tarn_EnterCard", '2', kFromArgument, kReply),
    framed("Tarn_EnterCardUntime", '2', kFromArgument, kReply),
    framed("Tarn_MoveCard", '3', kFromArgument, kReply),
    framed("Tarn_AutoTestICCard", '4', '0', kReply, {{"result", 1}}),
    framed("Tarn_AutoTestRFIDCard", '4', '1', kReply, {{"result", 1}}),
    framed("Tarn_PowerOn", 'E', '0', kReply),
    framed("Tarn_IcCardPowerOn", 'E', '0', kReply),
    framed("Tarn_PowerOff", 'E', '1', kReply),
    framed("Tarn_IcCardPowerOff", 'E', '1', kReply),
    framed("Tarn_Led1Control", '5', kFromArgument, kReply),
    framed("Tarn_Led2Control", '6', kFromArgument, kReply),
    framed("Tarn_SetLedFlickerRate", kFromArgument, '3', kReply),
    // ---- Magnetic stripe, barcode, identity, counters ----
    framed("Tarn_ReadMagcardDecode", '7', kFromArgument, kStripeReply, {{"out", 492}}),
    framed("Tarn_ReadMagcardUNDecode", '8', kFromArgument, kStripeReply, {{"out", 492}}),
    framed("Tarn_ClearMagCardData", '7', '9', kReply),
    framed("Tarn_ReadBarcode", 'I', '0', kShortReply, {{"out", 30}}),
    framed("Tarn_GetMachineIDNum", 0x90, '0', kReply, {{"length", 1}, {"out", 91}}),
    framed("Tarn_SetMachineIDNum", 0x90, '1', kReply),
    framed("Tarn_ReadRetainCount", 'Q', '0', kShortReply),
    framed("Tarn_ClearRetainCount", 'Q', '1', kShortReply),
    framed("Tarn_IccEnableExtIO", 0x92, kFromArgument, kShortReply),  // "1" or "0" from enable
    // ---- Without a framed exchange ----
    unframed("Tarn_GetSysVerion", {{"version", 19}}),
    unframed("Tarn_Eot"),
    unframed("Tarn_TestCmd"),
    // ---- Contact CPU card ----
    framed("Tarn_CpuCardColdReset", '9', '0', kReply, kAtr),
    framed("Tarn_CpuCardWarmReset", '9', '2', kReply, kAtr),
    framed("Tarn_CpuCardPowerOff", '9', '1', kReply),
    kContactT0,
    framed("Tarn_CPUT1APDU", '9', '4', kApduReply, {{"response", 290}}),
    // ---- SIM/SAM sockets ----
    framed("Tarn_SimSelect", ':', '5', kReply),
    framed("Tarn_SimColdReset", ':', '0', kReply, kSocketAtr),
    framed("Tarn_SimWarmReset", ':', '2', kReply, kSocketAtr),
    framed("Tarn_SimCardPowerOff", ':', '1', kReply),
    framed("Tarn_SimT0APDU", ':', '3', kApduReply, {{"response", 290}}),
    framed("Tarn_SimT1APDU", ':', '4', kApduReply, {{"response", 290}}),
    // ---- Contactless CPU card ----
    framed("Tarn_CPUTypeACardPowerOn", 'G', '0', kTypeAReply, {{"data", 492}}),
    framed("Tarn_CPUTypeBCardPowerOn", 'G', '6', kReply, {{"data", 92}}),
    kContactless,
    framed("Tarn_CPUTypeAAPDU", 'G', '3', kApduReply, {{"leading", 1}, {"response", 291}}),
    framed("Tarn_CPUCardPowerOn", 'G', '0', kTypeAReply, {{"data", 492}}),
    framed("Tarn_CPUAPDU", 'G', '3', kApduReply, {{"leading", 1}, {"response", 291}}),
    framed("Tarn_ReadSerialNumber", 0x90, '0', kReply, {{"out", 91}}),
    // ---- Fixed EMV commands ----
    apdus("Tarn_SelectPSE", kContactT0),
    apdus("Tarn_CPUTypeASelectPSE", kContactless),
    apdus("Tarn_ReadPSEDirFile", kContactT0),
    apdus("Tarn_CPUTypeAReadPSEDirFile", kContactless),
    apdus("Tarn_SelectADFFile", kContactT0),
    apdus("Tarn_CPUTypeASelectADFFile", kContactless),
    apdus("Tarn_GPOCMD", kContactT0),
    apdus("Tarn_CPUTypeAGPOCMD", kContactless),
    apdus("Tarn_ReadRecordFile", kContactT0, {{"number", 255}}),
    apdus("Tarn_CPUTypeAReadRecordFile", kContactless, {{"number", 255}}),
    // ---- Identity number and card information ----
    framed("Tarn_GetIdCardNo", 'I', '0', kIdReply, {{"text", 11}}),
    steps("Tarn_ReadInfoPOP", {{"info", 767}}),
    // ---- Social-security cards ----
    apdus("Tarn_SelectSocialSecurityApp", kContactT0),
    apdus("Tarn_SelectSocialSecurityBasicFile", kContactT0),
    apdus("Tarn_ReadSocialSecurityCardID", kContactT0, {{"value", 9}}),
    apdus("Tarn_ReadSocialSecurityIDNum", kContactT0, {{"value", 18}}),
    apdus("Tarn_ReadSocialSecurityName", kContactT0, {{"value", 30}}),
    apdus("Tarn_ReadSocialSecurityGender", kContactT0, {{"value", 1}}),
    apdus("Tarn_ReadSocialSecurityNation", kContactT0, {{"value", 1}}),
    apdus("Tarn_ReadSocialSecurityRegional", kContactT0, {{"value", 3}}),
    apdus("Tarn_ReadSocialSecurityBirthDay", kContactT0, {{"value", 4}}),
    apdus("Tarn_ReadSocialSecurityInfo", kContactT0, kPersonalData),
    steps("Tarn_AutoReadSocialSecurityInfo", kPersonalData),
    steps("Tarn_AutoReadSocialSecurityCardID", {{"card_id", 9}}),
    steps("Tarn_AutoReadSocialSecurityInfoAndCardID", kPersonalDataAndCardId),
    // ---- PBOC operations through the kernel ----
    kernel("Tarn_PBOCGet55FieldData", kField55),
    kernel("Tarn_CPUTypeAPBOCGet55FieldData", kField55),
    kernel("Tarn_ReadICCardNum", {{"track2", 36}}),
    kernel("Tarn_CPUTypeAReadICCardNum", {{"track2", 36}}),
    kernel("Tarn_GetTradeRecord", {{"records", 10598}}),
    kernel("Tarn_ElectronicBalance", {{"balance", 6}}),
    // ---- AT24Cxx ----
    framed("Tarn_AT24CXXRead", '>', '0', kCountedReply, kCounted),
    framed("Tarn_AT24CXXWrite", '>', '1', kReply),
    // ---- AT45DB041 ----
    framed("Tarn_AT45DB041Reset", '?', '0', kReply),
    framed("Tarn_AT45DB041Read", '?', '1', kCountedReply, {{"out", 264}}),
    framed("Tarn_AT45DB041Write", '?', '2', kReply),
    // ---- AT88SC102 ----
    framed("Tarn_AT88SC102Reset", '@', '0', kReply),
    framed("Tarn_AT88SC102VerifyPWD", '@', '1', kReply),
    framed("Tarn_AT88SC102Read", '@', '2', kCountedReply, kCounted),
    framed("Tarn_AT88SC102Security1Erasure", '@', '3', kReply),
    framed("Tarn_AT88SC102Security2ErasureApp1", '@', '4', kReply),
    framed("Tarn_AT88SC102Security2ErasureApp2", '@', '5', kReply),
    framed("Tarn_AT88SC102Write", '@', '6', kReply),
    framed("Tarn_AT88SC102WritePWD", '@', '7', kReply),
    framed("Tarn_AT88SC102SetMode", '@', '8', kReply),
    framed("Tarn_AT88SC102DisableEC2", '@', '9', kReply),
    // ---- AT88SC1604 ----
    framed("Tarn_AT88SC1604Reset", 'A', '0', kReply),
    framed("Tarn_AT88SC1604VerifyPWD", 'A', '1', kReply),
    framed("Tarn_AT88SC1604Read", 'A', '2', kCountedReply, kCounted),
    framed("Tarn_AT88SC1604Erasure", 'A', '3', kReply),
    framed("Tarn_AT88SC1604Write", 'A', '4', kReply),
    framed("Tarn_AT88SC1604WritePWD", 'A', '5', kReply),
    framed("Tarn_AT88SC1604Personalization", 'A', '6', kReply),
    // ---- AT88SC1608 ----
    framed("Tarn_AT88SC1608Reset", 'B', '0', kReply),
    framed("Tarn_AT88SC1608VerifyPWD", 'B', '1', kReply),
    framed("Tarn_AT88SC1608Read", 'B', '2', kCountedReply, kCounted),
    framed("Tarn_AT88SC1608Write", 'B', '3', kReply),
    framed("Tarn_AT88SC1608ReadFUSE", 'B', '4', kReply,
           {{"first", 1}, {"second", 1}, {"third", 1}}),
    framed("Tarn_AT88SC1608WriteFUSE", 'B', '5', kReply),
    framed("Tarn_AT88SC1608InitAuth", 'B', '6', kReply),
    framed("Tarn_AT88SC1608VerifyAuth", 'B', '7', kReply),
    framed("Tarn_AT88SC1608WritePWD", 'B', '8', kReply),
    // ---- SLE4442 ----
    framed("Tarn_SLE4442Reset", 'C', '0', kReply),
    framed("Tarn_SLE4442VerifyPWD", 'C', '1', kReply),
    framed("Tarn_SLE4442Read", 'C', '2', kCountedReply, kCounted),
    framed("Tarn_SLE4442ReadProtectBit", 'C', '3', kReply, {{"out", 32}}),
    framed("Tarn_SLE4442ReadSafety", 'C', '4', kReply, {{"out", 4}}),
    framed("Tarn_SLE4442Write", 'C', '5', kReply),
    framed("Tarn_SLE4442WriteProtectBit", 'C', '6', kReply),
    framed("Tarn_SLE4442ChangePWD", 'C', '7', kReply),
    // ---- SLE4428 ----
    framed("Tarn_Sle4428Reset", 'D', '0', kReply),
    framed("Tarn_Sle4428VerifyPWD", 'D', '1', kReply),
    framed("Tarn_Sle4428Read", 'D', '2', kCountedReply, kCounted),
    framed("Tarn_Sle4428ReadProtectBit", 'D', '3', kCountedReply, kCounted),
    framed("Tarn_Sle4428Write", 'D', '4', kReply),
    framed("Tarn_Sle4428WriteP", 'D', '5', kReply),
    framed("Tarn_Sle4428ChangePWD", 'D', '6', kReply),
    // ---- Mifare S50 and S70 ----
    framed("Tarn_S50DetectCard", ';', '0', kReply),
    framed("Tarn_S70DetectCard", '<', '0', kReply),
    framed("Tarn_S50GetCardID", ';', '1', kReply, {{"id", 4}}),
    framed("Tarn_S70GetCardID", '<', '1', kReply, {{"id", 4}}),
    framed("Tarn_S50LoadSecKey", ';', '2', kReply),
    framed("Tarn_S70LoadSecKey", '<', '2', kReply),
    framed("Tarn_S50ReadBlock", ';', '3', kReply, {{"out", 16}}),
    framed("Tarn_S70ReadBlock", '<', '3', kReply, {{"out", 16}}),
    framed("Tarn_S50WriteBlock", ';', '4', kReply),
    framed("Tarn_S70WriteBlock", '<', '4', kReply),
    framed("Tarn_S50InitValue", ';', '5', kReply),
    framed("Tarn_S70InitValue", '<', '5', kReply),
    framed("Tarn_S50Increment", ';', '6', kReply),
    framed("Tarn_S70Increment", '<', '6', kReply),
    framed("Tarn_S50Decrement", ';', '7', kReply),
    framed("Tarn_S70Decrement", '<', '7', kReply),
    framed("Tarn_S50Halt", ';', '8', kReply),
    framed("Tarn_S70Halt", '<', '8', kReply),
    framed("Tarn_S50ModifyKey", ';', '<', kReply),
    framed("Tarn_S70ModifyKey", '<', '<', kReply),
    // ---- Mifare UltraLight ----
    framed("Tarn_ULDetectCard", '=', '0', kReply),
    framed("Tarn_ULGetCardID", '=', '1', kReply, {{"id", 7}}),
    framed("Tarn_ULReadBlock", '=', '2', kReply, {{"out", 16}}),
    framed("Tarn_ULWriteBlock", '=', '3', kReply),
    framed("Tarn_ULHalt", '=', '4', kReply),
    // ---- ISO 15693 tags ----
    framed("Tarn_15693GetUid", 'H', '0', kShortReply, {{"uid", 8}}),
    framed("Tarn_15693ReadData", 'H', '1', kBlockReply, {{"data", 2991}, {"trailing", 1}}),
    framed("Tarn_15693WriteData", 'H', '2', kBlockReply, {{"result", 1}}),
    framed("Tarn_15693ChooseCard", 'H', '3', kShortReply),
    framed("Tarn_15693GetMessage", 'H', '4', kInformationReply, {{"info", 15}}),
    framed("Tarn_15693ReadSafeBit", 'H', '5', kBlockReply, {{"trailing", 1}, {"data", 2991}}),
    framed("Tarn_15693WriteDSFID", 'H', '6', kShortReply),
    framed("Tarn_15693WriteAFI", 'H', '7', kShortReply),
    framed("Tarn_15693LockBlock", 'H', ':', kShortReply),
    framed("Tarn_15693LockAFI", 'H', ';', kShortReply),
    framed("Tarn_15693LockDSFID", 'H', '<', kShortReply),
};

// Looks an export up by name; a name without an entry does not compile.
consteval const Entry& entry(std::string_view name) {
  // Runs only at compile time, as a linear scan of kEntries in order.
  for (const Entry& e : kEntries)
    if (e.name == name) return e;
  // Throwing inside a consteval function makes the call not a constant expression, so a misspelled
  // export name stops compilation; the string is never caught.
  throw "no catalogue entry for this export";
}

// The largest output of one of an export's parameters; a parameter without one does not compile.
consteval std::size_t largest(std::string_view name, std::string_view parameter) {
  // Example: largest("Tarn_ReadBarcode", "out") yields 30, while a parameter the entry does not
  // list comes back as 0 and fails the build.
  const std::size_t size = entry(name).largest(parameter);
  if (size == 0) throw "the export writes no such buffer";
  return size;
}

// The largest outputs Tarn_DLL.h publishes by name, each with the buffers it stands for.
struct PublishedSize {
  // The value of the published macro, the exports whose buffer it sizes, and the parameter name
  // that the buffer has in each of them.
  std::size_t size;
  std::initializer_list<std::string_view> exports;
  std::string_view parameter;
};

// Returns false when any listed export's table size differs from its macro. A misspelled export or
// parameter fails inside largest() instead, so the assertion below catches both kinds of mismatch.
consteval bool published_sizes_agree() {
  // For the assertion to hold, TARN_ATR_MAX must equal the 90-byte "atr" that kAtr and kSocketAtr
  // give the four reset exports, and TARN_COUNTED_READ_MAX must equal kCounted's 255.
  const PublishedSize published[] = {
      {TARN_RESET_MAX, {"Tarn_Reset"}, "out"},
      {TARN_VERSION_SIZE, {"Tarn_GetSysVerion"}, "version"},
      {TARN_STRIPE_MAX, {"Tarn_ReadMagcardDecode", "Tarn_ReadMagcardUNDecode"}, "out"},
      {TARN_ATR_MAX,
       {"Tarn_CpuCardColdReset", "Tarn_CpuCardWarmReset", "Tarn_SimColdReset", "Tarn_SimWarmReset"},
       "atr"},
      {TARN_APDU_RESPONSE_MAX,
       {"Tarn_CPUT0APDU", "Tarn_CPUT1APDU", "Tarn_SimT0APDU", "Tarn_SimT1APDU"},
       "response"},
      {TARN_RF_APDU_RESPONSE_MAX,
       {"Tarn_CPUTypeBAPDU", "Tarn_CPUTypeAAPDU", "Tarn_CPUAPDU"},
       "response"},
      {TARN_TYPEA_POWER_MAX, {"Tarn_CPUTypeACardPowerOn", "Tarn_CPUCardPowerOn"}, "data"},
      {TARN_TYPEB_POWER_MAX, {"Tarn_CPUTypeBCardPowerOn"}, "data"},
      {TARN_TRACK2_MAX,
       {"Tarn_ReadICCardNum", "Tarn_CPUTypeAReadICCardNum", "Tarn_PBOCGet55FieldData"},
       "track2"},
      {TARN_FIELD55_MAX, {"Tarn_PBOCGet55FieldData", "Tarn_CPUTypeAPBOCGet55FieldData"}, "field55"},
      {TARN_TRADE_RECORDS_MAX, {"Tarn_GetTradeRecord"}, "records"},
      {TARN_BALANCE_SIZE, {"Tarn_ElectronicBalance"}, "balance"},
      {TARN_BARCODE_MAX, {"Tarn_ReadBarcode"}, "out"},
      {TARN_MACHINE_ID_MAX, {"Tarn_GetMachineIDNum", "Tarn_ReadSerialNumber"}, "out"},
      {TARN_TAG_DATA_MAX, {"Tarn_15693ReadData", "Tarn_15693ReadSafeBit"}, "data"},
      {TARN_TAG_INFO_SIZE, {"Tarn_15693GetMessage"}, "info"},
      {TARN_SENSOR_STATES_SIZE, {"Tarn_CheckSensorStates"}, "states"},
      {TARN_SENSOR_VOLTAGES_SIZE, {"Tarn_CheckSensorVoltage"}, "voltages"},
      {TARN_ID_CARD_NUMBER_SIZE, {"Tarn_GetIdCardNo"}, "text"},
      {TARN_RECORD_NUMBER_MAX, {"Tarn_ReadRecordFile", "Tarn_CPUTypeAReadRecordFile"}, "number"},
      {TARN_INFO_POP_MAX, {"Tarn_ReadInfoPOP"}, "info"},
      {TARN_SS_ID_NUMBER_SIZE,
       {"Tarn_ReadSocialSecurityInfo", "Tarn_AutoReadSocialSecurityInfo",
        "Tarn_AutoReadSocialSecurityInfoAndCardID"},
       "id_number"},
      {TARN_SS_NAME_SIZE,
       {"Tarn_ReadSocialSecurityInfo", "Tarn_AutoReadSocialSecurityInfo",
        "Tarn_AutoReadSocialSecurityInfoAndCardID"},
       "name"},
      {TARN_SS_REGIONAL_SIZE,
       {"Tarn_ReadSocialSecurityInfo", "Tarn_AutoReadSocialSecurityInfo",
        "Tarn_AutoReadSocialSecurityInfoAndCardID"},
       "regional"},
      {TARN_SS_BIRTH_DATE_SIZE,
       {"Tarn_ReadSocialSecurityInfo", "Tarn_AutoReadSocialSecurityInfo",
        "Tarn_AutoReadSocialSecurityInfoAndCardID"},
       "birth_date"},
      {TARN_SS_CARD_ID_SIZE, {"Tarn_AutoReadSocialSecurityInfoAndCardID"}, "card_id"},
      {TARN_MIFARE_ID_SIZE, {"Tarn_S50GetCardID", "Tarn_S70GetCardID"}, "id"},
      {TARN_MIFARE_BLOCK_SIZE,
       {"Tarn_S50ReadBlock", "Tarn_S70ReadBlock", "Tarn_ULReadBlock"},
       "out"},
      {TARN_UL_ID_SIZE, {"Tarn_ULGetCardID"}, "id"},
      {TARN_TAG_UID_SIZE, {"Tarn_15693GetUid"}, "uid"},
      {TARN_SLE4442_PROTECTION_SIZE, {"Tarn_SLE4442ReadProtectBit"}, "out"},
      {TARN_SLE4442_SECURITY_SIZE, {"Tarn_SLE4442ReadSafety"}, "out"},
      {TARN_FLASH_PAGE_SIZE, {"Tarn_AT45DB041Read"}, "out"},
      {TARN_COUNTED_READ_MAX,
       {"Tarn_AT24CXXRead", "Tarn_AT88SC102Read", "Tarn_AT88SC1604Read", "Tarn_AT88SC1608Read",
        "Tarn_SLE4442Read", "Tarn_Sle4428Read", "Tarn_Sle4428ReadProtectBit"},
       "out"},
  };
  // Checks every pairing of a published size with each of its exports, so one macro that covers
  // four exports makes four lookups.
  for (const PublishedSize& p : published)
    for (const std::string_view name : p.exports)
      if (largest(name, p.parameter) != p.size) return false;
  return true;
}
// Evaluated at compile time, so a header size that has drifted from the table is a build error and
// not a runtime check.
static_assert(published_sizes_agree(), "a largest output in Tarn_DLL.h differs from the table");

// A framed command with both bytes fixed.
struct FixedCommand {
  // What a family needs to frame a command whose CM and PM are both constants.
  std::uint8_t cm;
  std::uint8_t pm;
  std::size_t reply_size;
};
// A framed command whose PM the caller chooses.
struct CallerPm {
  // The fixed CM and reply size; the PM is supplied per call by the export's argument.
  std::uint8_t cm;
  std::size_t reply_size;
};
// A framed command whose CM the caller chooses.
struct CallerCm {
  // The fixed PM and reply size; the CM is supplied per call.
  std::uint8_t pm;
  std::size_t reply_size;
};

// Rejects at compile time any export that is not a plain framed command with two Fixed bytes;
// APDU, step and kernel rows fail on the route test. Example: Tarn_CheckCardPosition gives {'1',
// '0', 100}.
consteval FixedCommand fixed_command(std::string_view name) {
  const Entry& e = entry(name);
  if (e.route != Route::Command || e.cm.source != CommandByte::Fixed ||
      e.pm.source != CommandByte::Fixed)
    throw "not a command with fixed bytes";
  return {e.cm.value, e.pm.value, e.reply_size};
}

// A framed command with both bytes fixed and the size of the one buffer it fills.
struct FixedRead {
  // The command together with the largest output of one named buffer, so a family can size its
  // copy from the same row.
  FixedCommand command;
  std::size_t size;
};

// Example: fixed_read("Tarn_CheckSensorStates", "states") gives command {'1', '1', 100} and size
// 7; a missing parameter fails in largest().
consteval FixedRead fixed_read(std::string_view name, std::string_view parameter) {
  return {fixed_command(name), largest(name, parameter)};
}

// Accepts only framed rows whose CM is Fixed and whose PM is kFromArgument. Example:
// Tarn_EnterCard gives {'2', 100}, and Tarn_SetCommBaud gives {'F', 100}.
consteval CallerPm caller_pm_command(std::string_view name) {
  const Entry& e = entry(name);
  if (e.route != Route::Command || e.cm.source != CommandByte::Fixed ||
      e.pm.source != CommandByte::Argument)
    throw "not a command whose PM comes from an argument";
  return {e.cm.value, e.reply_size};
}

// In the table, only Tarn_SetLedFlickerRate has this shape, giving {'3', 100}; any row with a
// Fixed CM is rejected.
consteval CallerCm caller_cm_command(std::string_view name) {
  const Entry& e = entry(name);
  if (e.route != Route::Command || e.cm.source != CommandByte::Argument ||
      e.pm.source != CommandByte::Fixed)
    throw "not a command whose CM comes from an argument";
  return {e.pm.value, e.reply_size};
}

}  // namespace tarn::catalogue
