/*
 * Turns the "contact", "sam" and "contactless" objects of a parsed card document into Chip values,
 * checking every field and stopping at the first bad one through fail, with a path such as
 * "contact".dfs[0].files[1] that points at it. read_chips builds one ChipParser and uses contact
 * for both the contact chip and the SAM, and contactless for the field chip. Both then fill the
 * same file-system part through file_system: elementary files, fixed answers, and dedicated files
 * that may hold a payment application. Each object is first checked by object against its allowed
 * keys. Any absent list reads as empty.
 */
#include "chip_file.h"

#include <algorithm>

#include "json_reader.h"

namespace readersim {
namespace {

using nlohmann::json;

// Byte-length limits for the hex fields below; each is passed as the upper bound to hex or
// hex_text, so a longer value is rejected.
constexpr std::size_t kMaxAtr = 33;
constexpr std::size_t kMaxAnswerToSelect = 64;
constexpr std::size_t kMaxName = 16;
constexpr std::size_t kMaxData = 256;
constexpr std::size_t kMaxSfi = 30;
constexpr std::size_t kMaxLogRecords = 99;  // the log reader's header counts two digits
constexpr std::size_t kMaxIssuerApplicationData = 32;

// Private inheritance keeps JsonReader's helpers (object, hex, hex_text, number, fail) usable here
// without exposing them; origin goes to JsonReader.
class ChipParser : JsonReader {
 public:
  explicit ChipParser(std::string_view origin) : JsonReader(origin) {}

  // where is the quoted key, so messages name the "contact" or "sam" object. protocol must be read
  // before the two T=0 options, because t0_option checks chip.protocol.
  Chip contact(const json& value, std::string_view key) const {
    const std::string where = "\"" + std::string(key) + "\"";
    object(value, where,
           {"atr", "protocol", "get_response", "exact_le", "files", "answers", "dfs"});
    Chip chip;
    chip.atr = hex(value, "atr", where, 1, kMaxAtr);
    chip.protocol = protocol(value, where);
    chip.get_response = t0_option(value, "get_response", where, chip);
    chip.exact_le = t0_option(value, "exact_le", where, chip);
    file_system(value, where, chip);
    return chip;
  }

  Chip contactless(const json& value) const {
    const std::string where = "\"contactless\"";
    // A missing type becomes JSON null, which equals neither "A" nor "B" and so fails the next
    // check.
    const json type = value.contains("type") ? value["type"] : json();  // any JSON type
    if (type != "A" && type != "B") fail(where + ".type must be \"A\" or \"B\"");
    // The answer key follows the type ("ats" for A, "atqb" for B), so object then rejects the
    // other one.
    const char* answer = type == "A" ? "ats" : "atqb";
    object(value, where, {"type", answer, "files", "answers", "dfs"});
    Chip chip;
    chip.interface = type == "A" ? ChipInterface::TypeA : ChipInterface::TypeB;
    chip.atr = hex(value, answer, where, 1, kMaxAnswerToSelect);
    file_system(value, where, chip);
    return chip;
  }

 private:
  // When the key is absent this returns a reference to a static empty array, so callers loop zero
  // times; otherwise it returns a reference into value.
  const json& array(const json& value, const char* key, const std::string& where) const {
    static const json empty = json::array();
    if (!value.contains(key)) return empty;
    if (!value[key].is_array()) fail(where + "." + key + " must be an array");
    return value[key];
  }

  // A true-or-false behaviour of a T=0 chip; false when absent.
  bool t0_option(const json& value, const char* key, const std::string& where,
                 const Chip& chip) const {
    if (!value.contains(key)) return false;
    if (!value[key].is_boolean()) fail(where + "." + key + " must be true or false");
    // Only a true option is tied to T=0; false is accepted under T=1 as well.
    if (value[key] && chip.protocol != 0) fail(where + ": " + key + " needs T=0");
    return value[key].get<bool>();
  }

  std::uint8_t protocol(const json& value, const std::string& where) const {
    // An absent protocol means T=0.
    if (!value.contains("protocol") || value["protocol"] == "T=0") return 0;
    if (value["protocol"] == "T=1") return 1;
    // No return follows, so fail must not return here.
    fail(where + ".protocol must be \"T=0\" or \"T=1\"");
  }

  void file_system(const json& value, const std::string& where, Chip& chip) const {
    chip.files = files(value, where);
    chip.answers = answers(value, where);
    // The index in the path is taken before push_back, so it is the index of the element being
    // read; files and answers do the same.
    for (const json& df : array(value, "dfs", where))
      chip.dfs.push_back(
          dedicated_file(df, where + ".dfs[" + std::to_string(chip.dfs.size()) + "]"));
  }

  std::vector<ElementaryFile> files(const json& value, const std::string& where) const {
    std::vector<ElementaryFile> result;
    for (const json& ef : array(value, "files", where))
      result.push_back(
          elementary_file(ef, where + ".files[" + std::to_string(result.size()) + "]"));
    return result;
  }

  ElementaryFile elementary_file(const json& value, const std::string& where) const {
    object(value, where, {"id", "sfi", "records"});
    ElementaryFile ef;
    if (value.contains("id")) {
      const Bytes id = hex_text(value["id"], where + ".id", 2, 2);
      // The two bytes are joined high byte first, e.g. 0x2F, 0x01 give 0x2F01.
      ef.id = static_cast<std::uint16_t>(id[0] << 8 | id[1]);
    }
    ef.sfi = static_cast<std::uint8_t>(number(value, "sfi", where, 1, kMaxSfi, 0));
    // A file must be reachable by id or by SFI; sfi defaults to 0, meaning none.
    if (!ef.id && ef.sfi == 0) fail(where + " needs an \"id\" or an \"sfi\"");
    const json& records = array(value, "records", where);
    for (std::size_t r = 0; r < records.size(); ++r)
      ef.records.push_back(
          hex_text(records[r], where + ".records[" + std::to_string(r) + "]", 1, kMaxData));
    return ef;
  }

  std::vector<FixedAnswer> answers(const json& value, const std::string& where) const {
    std::vector<FixedAnswer> result;
    for (const json& answer : array(value, "answers", where)) {
      const std::string at = where + ".answers[" + std::to_string(result.size()) + "]";
      object(answer, at, {"command", "response"});
      result.push_back(
          {hex(answer, "command", at, 1, kMaxData), hex(answer, "response", at, 2, kMaxData + 2)});
    }
    return result;
  }

  DedicatedFile dedicated_file(const json& value, const std::string& where) const {
    object(value, where, {"name", "fci", "files", "answers", "payment"});
    DedicatedFile df;
    df.name = hex(value, "name", where, 1, kMaxName);
    // The FCI may be empty (minimum 0).
    df.fci = hex(value, "fci", where, 0, kMaxData);
    df.files = files(value, where);
    df.answers = answers(value, where);
    if (value.contains("payment")) df.payment = payment(value["payment"], where + ".payment");
    return df;
  }

  // A PBOC application's key, counter, balance, log size, GENERATE AC format and issuer
  // application data.
  PaymentApplication payment(const json& value, const std::string& where) const {
    object(value, where, {"key", "atc", "balance", "log_records", "format", "iad"});
    PaymentApplication app;
    app.key = hex(value, "key", where, pboc::kMinKey, pboc::kMaxKey);
    const Bytes balance = hex(value, "balance", where, 0, pboc::kBalanceSize);
    // An empty balance is allowed and leaves app.balance as it was; any other value must have
    // exactly kBalanceSize bytes, all BCD.
    if (!balance.empty() && (balance.size() != pboc::kBalanceSize || !pboc::is_bcd(balance)))
      fail(where + ".balance must be 6 BCD bytes");
    std::copy(balance.begin(), balance.end(), app.balance.begin());
    // Range 0 to UINT16_MAX - 1, default 0.
    app.atc = static_cast<std::uint16_t>(number(value, "atc", where, 0, UINT16_MAX - 1, 0));
    // An absent log_records keeps the default capacity of PaymentApplication.
    app.log_capacity = number(value, "log_records", where, 1, kMaxLogRecords, app.log_capacity);
    // Format 1 or 2 is cast straight to ReplyFormat; absent means 1.
    app.format = static_cast<ReplyFormat>(number(value, "format", where, 1, 2, 1));
    if (value.contains("iad")) app.iad = hex(value, "iad", where, 1, kMaxIssuerApplicationData);
    return app;
  }
};

}  // namespace

// Each chip is read only when its key is present, so an absent key leaves that member of card
// untouched.
void read_chips(const json& doc, Card& card, std::string_view origin) {
  const ChipParser parser(origin);
  if (doc.contains(kContactKey)) card.contact = parser.contact(doc[kContactKey], kContactKey);
  if (doc.contains(kSamKey)) card.sam = parser.contact(doc[kSamKey], kSamKey);
  if (doc.contains(kContactlessKey)) card.contactless = parser.contactless(doc[kContactlessKey]);
}

}  // namespace readersim
