/*
 * Handles the payment commands this application answers itself instead of with its fixed replies:
 * GET PROCESSING OPTIONS length checks, both GENERATE ACs, EXTERNAL AUTHENTICATE, GET DATA for the
 * ATC and balance, and PUT DATA balance updates. answer_payment wraps the application, session and
 * files in a short-lived Application that dispatches on CLA and INS; nullopt means the command is
 * left to the fixed answers. A transaction must run in order: the first GENERATE AC raises the ATC
 * and stores the CDOL1 data and ARQC in the session, EXTERNAL AUTHENTICATE may record the issuer's
 * ARC, and the second GENERATE AC closes the session with a TC or AAC and logs approved ones. The
 * data object lists are looked up again on every use.
 */
#include "readersim/pboc_application.h"

#include <algorithm>
#include <array>

#include "readersim/chip.h"
#include "status_words.h"

namespace readersim {
namespace {

using namespace status;

// The CLA and INS pairs answer() dispatches on.
constexpr std::uint8_t kProprietary = 0x80;
constexpr std::uint8_t kSecureMessaging = 0x84;
constexpr std::uint8_t kGenerateAc = 0xAE;
constexpr std::uint8_t kGetData = 0xCA;
constexpr std::uint8_t kGetProcessingOptions = 0xA8;
constexpr std::uint8_t kCommandTemplate = 0x83;
constexpr std::uint8_t kExternalAuthenticate = 0x82;
constexpr std::uint8_t kPutData = 0xDA;

// The top two bits of P1 and of the CID give the cryptogram type.
constexpr std::uint8_t kCryptogramTypeMask = 0xC0;
constexpr std::uint8_t kCidArqc = 0x80;
constexpr std::uint8_t kCidTc = 0x40;
constexpr std::uint8_t kCidAac = 0x00;

constexpr std::uint16_t kTagCdol1 = 0x8C;
constexpr std::uint16_t kTagCdol2 = 0x8D;
constexpr std::uint16_t kTagArc = 0x8A;
constexpr std::uint16_t kTagAtc = 0x9F36;
constexpr std::uint16_t kTagBalance = 0x9F79;
constexpr std::uint16_t kTagPdol = 0x9F38;

// Where each CDOL1 data object goes in a 45-byte log record; the ATC follows at 43.
struct LogField {
  std::size_t offset;
  std::uint16_t tag;
  std::size_t length;
};
// The offsets run without gaps (0+3=3, 3+3=6, up to 22+20=42 and 42+1=43), leaving bytes 43 and 44
// for the two-byte ATC.
constexpr std::array<LogField, 8> kLogFields{{{0, 0x9A, 3},
                                              {3, 0x9F21, 3},
                                              {6, 0x9F02, 6},
                                              {12, 0x9F03, 6},
                                              {18, 0x9F1A, 2},
                                              {20, 0x5F2A, 2},
                                              {22, 0x9F4E, 20},
                                              {42, 0x9C, 1}}};
constexpr std::size_t kLogAtcOffset = 43;

using View = std::span<const std::uint8_t>;

// A data object list: each object's tag, length and place in the data.
struct DolEntry {
  std::uint16_t tag;
  std::size_t length;
  std::size_t offset;
};
struct Dol {
  std::vector<DolEntry> entries;
  std::size_t size = 0;  // of the data it asks for

  // Returns the first entry with this tag whose bytes lie wholly inside data, so data that is too
  // short gives nullopt instead of a partial value.
  std::optional<View> value(View data, std::uint16_t tag) const {
    for (const DolEntry& e : entries)
      if (e.tag == tag && e.offset + e.length <= data.size())
        return data.subspan(e.offset, e.length);
    return std::nullopt;
  }
};

// The entries of a data object list.
Dol parse_dol(View list) {
  Dol dol;
  std::size_t p = 0;
  while (const auto entry = pboc::read_tag(list, p)) {
    if (p >= list.size()) break;
    const std::size_t length = list[p++];
    dol.entries.push_back({*entry, length, dol.size});
    dol.size += length;
  }
  return dol;
}

// The DOL kept under `tag` in the application's records; empty when there is none.
Dol read_dol(const std::vector<ElementaryFile>& files, std::uint16_t tag) {
  // The first record holding the tag wins, in file order and then record order.
  for (const ElementaryFile& ef : files)
    for (const Bytes& record : ef.records)
      if (const auto list = pboc::find_data_object(record, tag)) return parse_dol(*list);
  return {};
}

// Copies the DOL's value of `tag` (cut or zero-filled to the field) into `out`.
void copy_value(const Dol& dol, View data, std::uint16_t tag, std::span<std::uint8_t> out) {
  // Zeroing first means a missing object, or one shorter than the field, leaves zeros; a longer
  // value is cut to the field.
  std::fill(out.begin(), out.end(), 0);
  if (const auto value = dol.value(data, tag))
    std::copy_n(value->begin(), std::min(value->size(), out.size()), out.begin());
}

// The cryptogram input is the kCryptogramFields values concatenated in their order, each taken
// from the CDOL1 data.
Bytes cryptogram_data(const Dol& cdol1, View data) {
  Bytes out;
  for (const pboc::MacField& field : pboc::kCryptogramFields) {
    Bytes value(field.length);
    copy_value(cdol1, data, field.tag, value);
    out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

Bytes big_endian(std::uint16_t value) {
  return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

void append_object(Bytes& out, std::uint16_t tag, View value) {
  // Tags above 0xFF take two bytes; the length is a single byte.
  if (tag > 0xFF) out.push_back(static_cast<std::uint8_t>(tag >> 8));
  out.push_back(static_cast<std::uint8_t>(tag));
  out.push_back(static_cast<std::uint8_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

// Format 1: 80 L, CID, ATC, cryptogram, issuer application data. Format 2: template 77 with
// 9F27 (CID), 9F36 (ATC), 9F26 (cryptogram) and 9F10 (issuer application data).
PaymentAnswer cryptogram_answer(const PaymentApplication& app, std::uint8_t cid,
                                const pboc::Cryptogram& cryptogram) {
  // By now first_generate_ac has already raised the ATC, so both cryptograms of a transaction
  // report the same count.
  const Bytes counter = big_endian(app.atc);
  Bytes value;
  if (app.format == ReplyFormat::Format1) {
    value.push_back(cid);
    value.insert(value.end(), counter.begin(), counter.end());
    value.insert(value.end(), cryptogram.begin(), cryptogram.end());
    value.insert(value.end(), app.iad.begin(), app.iad.end());
  } else {
    append_object(value, 0x9F27, View(&cid, 1));
    append_object(value, kTagAtc, counter);
    append_object(value, 0x9F26, cryptogram);
    append_object(value, 0x9F10, app.iad);
  }
  // Template 80 for format 1, 77 for format 2, each followed by a one-byte length.
  Bytes data{app.format == ReplyFormat::Format1 ? std::uint8_t{0x80} : std::uint8_t{0x77},
             static_cast<std::uint8_t>(value.size())};
  data.insert(data.end(), value.begin(), value.end());
  return {std::move(data), kOk};
}

PaymentAnswer status(Status sw) {
  return {{}, sw};
}

class Application {
 public:
  Application(PaymentApplication& app, PaymentSession& session, View fci,
              std::vector<ElementaryFile>& files)
      : app_(app), session_(session), fci_(fci), files_(files) {}

  std::optional<PaymentAnswer> answer(const PaymentCommand& c) {
    // GET PROCESSING OPTIONS is only checked here; on success check_pdol_data gives nullopt and
    // the card's fixed answer is used.
    if (c.cla == kProprietary && c.ins == kGetProcessingOptions) return check_pdol_data(c);
    if (c.cla == kProprietary && c.ins == kGenerateAc) return generate_ac(c);
    if (c.cla == kProprietary && c.ins == kGetData) return get_data(c);
    if (c.cla == 0x00 && c.ins == kExternalAuthenticate) return external_authenticate(c);
    if (c.cla == kSecureMessaging && c.ins == kPutData) return put_data(c);
    return std::nullopt;
  }

 private:
  // GET PROCESSING OPTIONS carries 83 L and exactly the data the PDOL asks for (none without a
  // PDOL); the card's fixed answer gives the options.
  std::optional<PaymentAnswer> check_pdol_data(const PaymentCommand& c) const {
    const auto list = pboc::find_data_object(fci_, kTagPdol);
    const std::size_t expected = list ? parse_dol(*list).size : 0;
    // With a PDOL asking for 9F02 06 and 9A 03, expected is 9 and the data must be 83 09 then 9
    // bytes, 11 in all. The size test runs first, so data[0] and data[1] are read only when they
    // exist.
    if (c.data.size() != expected + 2 || c.data[0] != kCommandTemplate || c.data[1] != expected)
      return status(kWrongLength);
    return std::nullopt;
  }

  PaymentAnswer generate_ac(const PaymentCommand& c) {
    // No started session means the first GENERATE AC; a completed one refuses any further GENERATE
    // AC; anything else is the second.
    if (!session_.started) return first_generate_ac(c);
    if (session_.completed) return status(kConditionsNotSatisfied);
    return second_generate_ac(c);
  }

  // Online only: the card asks for the issuer whatever the terminal requested.
  PaymentAnswer first_generate_ac(const PaymentCommand& c) {
    const Dol cdol1 = read_dol(files_, kTagCdol1);
    if (c.data.size() != cdol1.size) return status(kWrongLength);
    // Refusing at the maximum, before the increment, keeps the ATC from wrapping to 0.
    if (app_.atc == UINT16_MAX) return status(kConditionsNotSatisfied);  // counter used up
    ++app_.atc;
    // Resetting the whole session clears the issuer result, the authentication attempt and the
    // completed flag left by any earlier transaction.
    session_ = {};
    session_.started = true;
    session_.first_data.assign(c.data.begin(), c.data.end());
    // The ARQC is kept for EXTERNAL AUTHENTICATE and for the PUT DATA MAC.
    session_.arqc = pboc::request_cryptogram(app_.key, cryptogram_data(cdol1, c.data), app_.atc);
    return cryptogram_answer(app_, kCidArqc, session_.arqc);
  }

  // A TC only when the terminal asks for one and the issuer, authenticated, approved with the
  // same ARC that the CDOL2 data carry; an AAC otherwise.
  PaymentAnswer second_generate_ac(const PaymentCommand& c) {
    const Dol cdol2 = read_dol(files_, kTagCdol2);
    if (c.data.size() != cdol2.size) return status(kWrongLength);
    const auto arc = cdol2.value(c.data, kTagArc);
    const auto& issuer = session_.issuer;
    // When CDOL2 has no ARC entry the ARC comparison is skipped, and approval rests on the
    // authenticated issuer result and the TC request in P1.
    const bool approved =
        issuer && *issuer == pboc::kApproved && (c.p1 & kCryptogramTypeMask) == kCidTc &&
        (!arc || std::equal(arc->begin(), arc->end(), issuer->begin(), issuer->end()));
    // Marked completed before the answer is built, even for an AAC, so no further GENERATE AC is
    // accepted in this session.
    session_.completed = true;
    // The second cryptogram is computed over the first command's CDOL1 data, not the CDOL2 data
    // just received.
    const Bytes data = cryptogram_data(read_dol(files_, kTagCdol1), session_.first_data);
    if (approved) append_log();
    return cryptogram_answer(app_, approved ? kCidTc : kCidAac,
                             pboc::certificate(app_.key, data, app_.atc));
  }

  std::optional<PaymentAnswer> get_data(const PaymentCommand& c) {
    // P1 9F and P2 36 give the tag 0x9F36.
    const auto tag = static_cast<std::uint16_t>(c.p1 << 8 | c.p2);
    Bytes value;
    if (tag == kTagAtc)
      value = big_endian(app_.atc);
    else if (tag == kTagBalance)
      value.assign(app_.balance.begin(), app_.balance.end());
    else
      return std::nullopt;
    // The reply is the two tag bytes, a one-byte length and the value.
    Bytes data{c.p1, c.p2, static_cast<std::uint8_t>(value.size())};
    data.insert(data.end(), value.begin(), value.end());
    return PaymentAnswer{std::move(data), kOk};
  }

  // One attempt per transaction, between the two GENERATE ACs: ARPC (8 bytes) and ARC.
  PaymentAnswer external_authenticate(const PaymentCommand& c) {
    constexpr std::size_t kArpcSize = std::tuple_size_v<pboc::Cryptogram>;
    // The attempt is marked before the ARPC is compared, so a failed attempt also uses up the
    // single try.
    if (!session_.started || session_.completed || session_.authentication_tried)
      return status(kConditionsNotSatisfied);
    // The ARPC is followed directly by the ARC, so the data holds exactly both.
    if (c.data.size() != kArpcSize + pboc::Arc{}.size()) return status(kWrongLength);
    session_.authentication_tried = true;
    pboc::Arc arc{};
    std::copy_n(c.data.begin() + kArpcSize, arc.size(), arc.begin());
    const pboc::Cryptogram expected = pboc::response_cryptogram(app_.key, session_.arqc, arc);
    if (!std::equal(expected.begin(), expected.end(), c.data.begin()))
      return status(kAuthenticationFailed);
    session_.issuer = arc;
    return status(kOk);
  }

  // The issuer's balance update: PUT DATA 9F79 with the new balance and the script MAC.
  PaymentAnswer put_data(const PaymentCommand& c) {
    // P1 and P2 must match bytes 2 and 3 of kPutBalanceHeader; any other tag gets data-not-found.
    if (c.p1 != pboc::kPutBalanceHeader[2] || c.p2 != pboc::kPutBalanceHeader[3])
      return status(kDataNotFound);
    if (!session_.started) return status(kConditionsNotSatisfied);
    constexpr std::size_t kMacSize = std::tuple_size_v<pboc::ScriptMac>;
    if (c.data.size() != pboc::kBalanceSize + kMacSize) return status(kWrongLength);
    // The MAC covers the header, an Lc that counts the whole data field MAC included, and the data
    // without the MAC.
    Bytes signed_part{c.cla, c.ins, c.p1, c.p2, static_cast<std::uint8_t>(c.data.size())};
    signed_part.insert(signed_part.end(), c.data.begin(), c.data.end() - kMacSize);
    // Keyed with the current ATC and ARQC, so the MAC only verifies within the transaction it was
    // made for.
    const pboc::ScriptMac mac = pboc::script_mac(app_.key, signed_part, app_.atc, session_.arqc);
    if (!std::equal(mac.begin(), mac.end(), c.data.end() - kMacSize)) return status(kBadMac);
    const View balance = c.data.first(pboc::kBalanceSize);
    // The balance changes only after both the MAC and the BCD checks pass.
    if (!pboc::is_bcd(balance)) return status(kWrongData);
    std::copy(balance.begin(), balance.end(), app_.balance.begin());
    return status(kOk);
  }

  ElementaryFile& log_file() {
    const auto it = std::find_if(files_.begin(), files_.end(),
                                 [](const ElementaryFile& f) { return f.sfi == kLogSfi; });
    if (it != files_.end()) return *it;
    // The log file is created on first need, with the log SFI and no records.
    return files_.emplace_back(ElementaryFile{std::nullopt, kLogSfi, {}});
  }

  // The newest record is record 1; past the capacity the oldest is dropped.
  void append_log() {
    const Dol cdol1 = read_dol(files_, kTagCdol1);
    Bytes record(kLogRecordSize, 0);
    for (const LogField& field : kLogFields)
      copy_value(cdol1, session_.first_data, field.tag,
                 std::span(record).subspan(field.offset, field.length));
    const Bytes counter = big_endian(app_.atc);
    std::copy(counter.begin(), counter.end(), record.begin() + kLogAtcOffset);
    auto& records = log_file().records;
    records.insert(records.begin(), std::move(record));
    // New records go in front, so shrinking drops the oldest from the end; a capacity of 0 keeps
    // the log empty.
    if (records.size() > app_.log_capacity) records.resize(app_.log_capacity);
  }

  PaymentApplication& app_;
  PaymentSession& session_;
  View fci_;
  std::vector<ElementaryFile>& files_;
};

}  // namespace

std::optional<PaymentAnswer> answer_payment(PaymentApplication& app, PaymentSession& session,
                                            std::span<const std::uint8_t> fci,
                                            std::vector<ElementaryFile>& files,
                                            const PaymentCommand& command) {
  return Application(app, session, fci, files).answer(command);
}

}  // namespace readersim
