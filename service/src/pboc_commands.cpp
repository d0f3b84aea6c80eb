// The PBOC operations as vendor commands (prefix "TarnPboc."): card number, field 55 for an
// amount, issuer authentication with the issuer's script, electronic cash balance, transaction
// log. Byte data travels as upper-case hex, as payment hosts exchange it.
#include <array>
#include <string>
#include <vector>

#include "Ferro.h"
#include "Tarn_DLL.h"
#include "card_reader.h"
#include "payload.h"
#include "pboc_online.h"
#include "result_codes.h"

namespace kiosk {
namespace {

constexpr std::size_t kIssuerResult = 99;  // pboc_arqcexeicscript's result, a kernel export
constexpr std::size_t kRecordLength = 107;
constexpr std::size_t kIssuerDataText = 2048;
constexpr std::size_t kAmountDigits = 12;

bool contactless(const Payload& p) {
  return p.flag("contactless", false);
}

// The card number of track 2 equivalent data: the digits before the separator D, without the F
// that pads an odd number of digits to whole bytes.
std::string card_number(const std::string& track2_hex) {
  const std::string digits = track2_hex.substr(0, track2_hex.find('D'));
  return digits.substr(0, digits.find_last_not_of('F') + 1);
}

// An amount in minor units, as digits ("12345" is 123.45), into 6 BCD bytes.
std::array<unsigned char, 6> amount_of(const Payload& p) {
  const std::string digits = p.required_text("amount");
  if (digits.empty() || digits.size() > kAmountDigits ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    throw BadPayload("payload.amount must be 1 to 12 digits (minor units)");
  const std::string padded = std::string(kAmountDigits - digits.size(), '0') + digits;
  std::array<unsigned char, 6> bcd{};
  for (std::size_t i = 0; i < bcd.size(); ++i)
    bcd[i] = static_cast<unsigned char>((padded[2 * i] - '0') << 4 | (padded[2 * i + 1] - '0'));
  return bcd;
}

Completion to_card(CardReader& reader, const Payload& p) {
  return reader.bring_card_to(contactless(p) ? TARN_POSITION_FIELD : TARN_POSITION_CONTACTS);
}

Completion read_card_number(CardReader& reader, Job& job) {
  const Payload p(job.command().payload);
  if (Completion c = to_card(reader, p); !c.ok()) return c;
  std::array<unsigned char, TARN_TRACK2_MAX> track2{};
  int length = 0;
  const bool rf = contactless(p);
  const int r = rf ? Tarn_CPUTypeAReadICCardNum(reader.port(), &length, track2.data())
                   : Tarn_ReadICCardNum(reader.port(), &length, track2.data());
  if (r != 0) return kernel_result(rf ? "Tarn_CPUTypeAReadICCardNum" : "Tarn_ReadICCardNum", r);
  const std::string hex = to_hex(track2.data(), static_cast<std::size_t>(length));
  return Completion::succeeded({{"track2", hex}, {"cardNumber", card_number(hex)}});
}

Completion get_field55(CardReader& reader, Job& job) {
  const Payload p(job.command().payload);
  const auto amount = amount_of(p);
  const int type = static_cast<int>(p.integer("transactionType", 0, 255, 0));
  if (Completion c = to_card(reader, p); !c.ok()) return c;
  unsigned char pan_sequence = 0;
  std::array<unsigned char, TARN_TRACK2_MAX> track2{};
  std::array<unsigned char, TARN_FIELD55_MAX> field55{};
  int track2_length = 0, field55_length = 0;
  const bool rf = contactless(p);
  const int r = tarn_pboc::field55(reader.port(), rf, type, amount.data(), &pan_sequence,
                                   track2.data(), &track2_length, field55.data(), &field55_length);
  if (r != 0)
    return kernel_result(rf ? "Tarn_CPUTypeAPBOCGet55FieldData" : "Tarn_PBOCGet55FieldData", r);
  const std::string hex = to_hex(track2.data(), static_cast<std::size_t>(track2_length));
  return Completion::succeeded(
      {{"panSequence", pan_sequence},
       {"track2", hex},
       {"cardNumber", card_number(hex)},
       {"field55", to_hex(field55.data(), static_cast<std::size_t>(field55_length))}});
}

// The issuer's answer (tags 86 and 91 as hex text) for the card that gave the last field 55:
// issuer authentication, second GENERATE AC, the issuer script.
Completion complete_online(CardReader& reader, Job& job) {
  const Payload p(job.command().payload);
  const std::string issuer = p.required_text("issuerData");
  if (issuer.size() > kIssuerDataText || !from_hex(issuer))
    throw BadPayload("payload.issuerData must be hex text of at most 2048 characters");
  std::array<unsigned char, kIssuerResult> result{};
  if (const int r = tarn_pboc::issuer_script(reader.port(), issuer.c_str(), result.data()); r != 0)
    return kernel_result("pboc_arqcexeicscript", r);
  return Completion::succeeded({{"result", to_hex(result.data(), result.size())}});
}

Completion get_balance(CardReader& reader, Job& job) {
  if (Completion c = to_card(reader, Payload(job.command().payload)); !c.ok()) return c;
  std::array<unsigned char, TARN_BALANCE_SIZE> balance{};
  if (const int r = Tarn_ElectronicBalance(reader.port(), balance.data()); r != 0)
    return kernel_result("Tarn_ElectronicBalance", r);
  return Completion::succeeded({{"balance", to_hex(balance.data(), balance.size())}});
}

// "NN107" and NN records of 107 characters; nothing at all when the log is empty.
Completion get_transaction_log(CardReader& reader, Job& job) {
  if (Completion c = to_card(reader, Payload(job.command().payload)); !c.ok()) return c;
  std::vector<char> text(TARN_TRADE_RECORDS_MAX + 1, '\0');
  if (const int r = Tarn_GetTradeRecord(reader.port(), text.data()); r != 0)
    return kernel_result("Tarn_GetTradeRecord", r);
  const std::string all(text.data());
  json records = json::array();
  for (std::size_t at = 5; all.size() >= 5 && at + kRecordLength <= all.size(); at += kRecordLength)
    records.push_back(all.substr(at, kRecordLength));
  return Completion::succeeded({{"records", records}});
}

// The kernel's reset leaves the card's chip powered (it reports no protocol); the end of the
// transaction, after the issuer's script, powers it off.
void note_kernel_power(CardReader& reader, Job& job, bool transaction_ended) {
  if (transaction_ended) {
    reader.chip_protocol[kContactSlot] = 0;
    reader.chip_protocol[kContactlessSlot] = 0;
    return;
  }
  const bool rf = contactless(Payload(job.command().payload));
  auto& slot = reader.chip_protocol[rf ? kContactlessSlot : kContactSlot];
  if (!slot) slot = rf ? kTypeAPowered : kProtocolNotReported;
}

}  // namespace

void add_pboc_commands(CardReader& reader) {
  const std::array<std::pair<const char*, Completion (*)(CardReader&, Job&)>, 5> commands{{
      {"TarnPboc.ReadCardNumber", read_card_number},
      {"TarnPboc.GetField55", get_field55},
      {"TarnPboc.CompleteOnline", complete_online},
      {"TarnPboc.GetBalance", get_balance},
      {"TarnPboc.GetTransactionLog", get_transaction_log},
  }};
  for (const auto& [name, run] : commands) {
    const bool ends = std::string_view(name) == "TarnPboc.CompleteOnline";
    reader.add(name, Lane::Commands, [&reader, run = run, ends](Job& job) {
      Completion done = run(reader, job);
      if (done.ok()) note_kernel_power(reader, job, ends);
      return done;
    });
  }
}

}  // namespace kiosk
