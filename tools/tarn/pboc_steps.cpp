/*
 * Wraps the bridge's PBOC calls in steps that print what they obtain and turn any non-zero result
 * into a message on standard error through kernel_report. present_card puts the session's card, or
 * a shipped card file, into the virtual reader before the other steps talk to it. request_field55
 * runs the first GENERATE AC, and complete_with_issuer then sends the issuer's hex answer, so
 * those two run in that order on the same card. show_trade_log parses the kernel's fixed-width log
 * text into entries of nine lettered fields and prints them as a table, with merchant names
 * decoded from GBK.
 */
#include "pboc_steps.h"

#include <cstdio>
#include <string_view>

#include "Ferro.h"
#include "Tarn_DLL.h"
#include "pboc_online.h"
#include "result_text.h"

namespace tarn_tool {
namespace {

// The log text opens with five characters, of which the first two give the entry count.
constexpr std::size_t kLogHeader = 5;
// Each entry takes exactly 107 characters, so entry i starts at 5 + 107 * i; the third entry (i =
// 2) starts at 219.
constexpr std::size_t kLogEntry = 107;
// The buffer is sized for 99 entries: 5 + 99 * 107 = 10598 characters.
constexpr std::size_t kMaxLogText = kLogHeader + 99 * kLogEntry;
// Matches the 99-byte result promised in the header, and all 99 bytes are printed.
constexpr std::size_t kResultSize = 99;

// One entry's fields P to X, each a letter, three digits of length and the text.
struct LogEntry {
  std::string fields[9];
};

// Reads nine fields in a row, where field i must start with the letter 'P' + i (P to X), then
// three decimal digits of length, then that many characters. For example, "P003abc" sets fields[0]
// to "abc" and moves p on by 7. A wrong letter or a short text gives none, while non-digit length
// characters make std::stoul throw.
std::optional<LogEntry> parse_entry(std::string_view text) {
  LogEntry entry;
  std::size_t p = 0;
  for (int i = 0; i < 9; ++i) {
    // The letter and the three length digits must all be present before they are read.
    if (p + 4 > text.size() || text[p] != 'P' + i) return std::nullopt;
    const std::size_t n = std::stoul(std::string(text.substr(p + 1, 3)));
    // The field's text must fit inside the entry.
    if (p + 4 + n > text.size()) return std::nullopt;
    entry.fields[i] = std::string(text.substr(p + 4, n));
    p += 4 + n;
  }
  return entry;
}

// Merchant names are GBK text padded with spaces or zeros.
std::string merchant(const std::string& raw) {
  // Uses from_gbk from the smart-card commands, which trims trailing spaces and zero bytes and
  // falls back to hex.
  return from_gbk(std::span(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()));
}

void print_log(std::string_view text) {
  // The count is read as decimal from the first two characters, so it is at most 99.
  const int count = std::stoi(std::string(text.substr(0, 2)));
  std::printf("   %-2s %-6s %-6s %-12s %-12s %-4s %-4s %-2s %-5s %s\n", "#", "date", "time",
              "amount", "other", "ctry", "curr", "ty", "ATC", "merchant");
  for (int i = 0; i < count; ++i) {
    const auto entry = parse_entry(text.substr(kLogHeader + i * kLogEntry, kLogEntry));
    if (!entry) {
      std::printf("   %-2d (entry not readable)\n", i + 1);
      continue;
    }
    // The table's column order differs from the letter order: date S, time U, amount P, other Q,
    // country R, currency V, type T, ATC X, merchant W.
    const auto& f = entry->fields;  // P Q R S T U V W X
    std::printf("   %-2d %-6s %-6s %-12s %-12s %-4s %-4s %-2s %-5s %s\n", i + 1, f[3].c_str(),
                f[5].c_str(), f[0].c_str(), f[1].c_str(), f[2].c_str(), f[6].c_str(), f[4].c_str(),
                f[8].c_str(), merchant(f[7]).c_str());
  }
}

}  // namespace

// Prints nothing for FERRO_OK and returns 0; otherwise it prints and returns 1, so callers that
// return bool compare with 0 and yield false after a failure.
int kernel_report(const char* what, int result) {
  if (result == FERRO_OK) return 0;
  std::fprintf(stderr, "tarn: %s: %d (%s)\n", what, result, tarn::kernel_result_text(result));
  return 1;
}

readersim::pboc::Balance amount_arg(const std::string& text, const std::string& name) {
  const auto amount = readersim::pboc::balance_from_digits(text);
  if (!amount) throw UsageError{name + ": 1 to 12 digits in minor units, not '" + text + "'"};
  return *amount;
}

// Does nothing without the virtual reader. A shipped card replaces s.card only when s.card lacks
// the chip the position needs, and later steps then use that card.
void present_card(Session& s, bool contactless) {
  if (!s.sim) return;
  const bool has_chip = contactless ? s.card.contactless.has_value() : s.card.contact.has_value();
  if (!has_chip)
    s.card =
        readersim::load_card(readersim::cards_dir() /
                             (contactless ? "pboc_contactless_card.json" : "pboc_debit_card.json"));
  s.sim->place_card(s.card,
                    contactless ? readersim::Position::RfField : readersim::Position::IcContacts);
}

std::optional<Field55> request_field55(Session& s, const readersim::pboc::Balance& amount, int type,
                                       bool contactless) {
  Field55 f;
  const int r = tarn_pboc::field55(s.port, contactless, type, amount.data(), &f.pan_sequence,
                                   f.track2.data(), &f.track2_length, f.bytes.data(), &f.length);
  if (r != 0) {
    kernel_report("field 55", r);
    return std::nullopt;
  }
  return f;
}

bool complete_with_issuer(Session& s, const std::string& issuer_hex) {
  // Zero-initialised, so bytes the bridge leaves unwritten print as 00.
  std::array<unsigned char, kResultSize> result{};
  const int r = tarn_pboc::issuer_script(s.port, issuer_hex.c_str(), result.data());
  if (r != 0) return kernel_report("issuer authentication and script", r) == 0;
  std::printf("   result (second GENERATE AC): %s\n", hex(result).c_str());
  return true;
}

bool show_balance(Session& s) {
  std::array<unsigned char, TARN_BALANCE_SIZE> balance{};
  if (const int r = Tarn_ElectronicBalance(s.port, balance.data()))
    return kernel_report("balance", r) == 0;
  std::printf("   electronic cash balance: %s\n", hex(balance).c_str());
  return true;
}

bool show_trade_log(Session& s) {
  // One extra zero character follows the largest log, and a first character still zero after the
  // call means the card has no entries.
  std::string text(kMaxLogText + 1, '\0');
  if (const int r = Tarn_GetTradeRecord(s.port, text.data()))
    return kernel_report("trade log", r) == 0;
  if (text[0] == '\0') {
    std::printf("   the card's transaction log is empty\n");
    return true;
  }
  print_log(text);
  return true;
}

}  // namespace tarn_tool
