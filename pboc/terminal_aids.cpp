/*
 * Builds the list of application identifiers the terminal supports, either from the built-in PBOC
 * AIDs or from a text file named by an environment variable. read_list_file loads the file, parse
 * cuts its text into lines, parse_line splits a line into words, and add_hex_word turns those
 * words into bytes. add appends each AID unless the list is full or already holds the same bytes.
 * Any refused line stops parsing and yields a list whose error names the source and the line
 * number. terminal_aids builds its list once per process, on the first call.
 */
#include "terminal_aids.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace ferro {
namespace {

constexpr std::size_t kMaxFileSize = 64 * 1024;
constexpr std::string_view kExact = "exact";
constexpr std::string_view kSpaces = " \t\r";

// PBOC debit, credit, quasi-credit and electronic cash.
constexpr std::uint8_t kPbocAids[][8] = {
    {0xA0, 0x00, 0x00, 0x03, 0x33, 0x01, 0x01, 0x01},
    {0xA0, 0x00, 0x00, 0x03, 0x33, 0x01, 0x01, 0x02},
    {0xA0, 0x00, 0x00, 0x03, 0x33, 0x01, 0x01, 0x03},
    {0xA0, 0x00, 0x00, 0x03, 0x33, 0x01, 0x01, 0x06},
};

std::optional<std::uint8_t> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

// Appends the bytes a word of hexadecimal digit pairs writes; false for any other word.
bool add_hex_word(std::string_view word, TerminalAid& aid) {
  // An odd number of digits refuses the word. Bytes build up across words, so "A0 00 00 03 33" and
  // "A000000333" give the same five bytes.
  if (word.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < word.size(); i += 2) {
    const auto high = hex_value(word[i]);
    const auto low = hex_value(word[i + 1]);
    // The capacity check runs before each byte is written, so a 17th byte refuses the line instead
    // of overflowing the array.
    if (!high || !low || aid.length == kMaxAidLength) return false;
    aid.bytes[aid.length++] = static_cast<std::uint8_t>(*high << 4 | *low);
  }
  return true;
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  while (true) {
    const std::size_t start = line.find_first_not_of(kSpaces);
    if (start == std::string_view::npos) return words;
    line.remove_prefix(start);
    // find_first_of returns npos after the last word; the min clamps it so that word runs to the
    // end of the line.
    const std::size_t end = std::min(line.find_first_of(kSpaces), line.size());
    words.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
}

// The AID a line writes, or the reason it writes none.
std::optional<TerminalAid> parse_line(std::string_view line, std::string& reason) {
  auto words = words_of(line);
  TerminalAid aid;
  // "exact" counts only as the last word; anywhere else it is not hex and refuses the line. A line
  // holding only "exact" ends up with no bytes and fails the length check below.
  if (!words.empty() && words.back() == kExact) {
    aid.partial = false;
    words.pop_back();
  }
  for (const std::string_view word : words) {
    if (!add_hex_word(word, aid)) {
      reason = "\"" + std::string(word) + "\" is not part of an AID of at most 16 bytes in hex";
      return std::nullopt;
    }
  }
  if (aid.length < kMinAidLength) {
    reason = "an AID has 5 to 16 bytes";
    return std::nullopt;
  }
  return aid;
}

TerminalAids read_list_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return TerminalAids::failed(std::string(path) + ": cannot be read");
  // One byte is read beyond the limit so that a file of exactly 64 KiB can be told apart from a
  // longer one.
  std::string text(kMaxFileSize + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A read that stops at end of file sets only failbit, so only badbit is treated as a read error.
  if (file.bad()) return TerminalAids::failed(std::string(path) + ": cannot be read");
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kMaxFileSize) {
    return TerminalAids::failed(std::string(path) + ": larger than 64 KiB");
  }
  return TerminalAids::parse(text, path);
}

}  // namespace

TerminalAids::TerminalAids() {
  for (const auto& bytes : kPbocAids) {
    TerminalAid aid;
    aid.length = std::size(bytes);
    std::copy(std::begin(bytes), std::end(bytes), aid.bytes.begin());
    add(aid);
  }
}

TerminalAids TerminalAids::failed(std::string error) {
  // The Empty constructor starts without the built-in AIDs.
  TerminalAids list{Empty{}};
  list.error_ = std::move(error);
  return list;
}

bool TerminalAids::add(const TerminalAid& aid) {
  const auto same = [&aid](const TerminalAid& other) {
    return std::ranges::equal(other.name(), aid.name());
  };
  // Only the bytes are compared, not partial, so the same AID with and without "exact" counts as
  // listed twice.
  if (count_ == kMaxTerminalAids || std::any_of(aids_.begin(), aids_.begin() + count_, same)) {
    return false;
  }
  aids_[count_++] = aid;
  return true;
}

TerminalAids TerminalAids::parse(std::string_view text, std::string_view source) {
  TerminalAids list{Empty{}};
  const auto fail = [&](int line_number, const std::string& reason) {
    return failed(std::string(source) + " line " + std::to_string(line_number) + ": " + reason);
  };
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    // A last line without '\n' is still read, and a final '\n' leaves no extra empty line. Blank
    // and comment lines are still counted, so numbers match the file.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t first = line.find_first_not_of(kSpaces);
    // '#' after leading spaces also marks a comment; '\r' counts as space, so CRLF files parse the
    // same.
    if (first == std::string_view::npos || line[first] == '#') continue;
    std::string reason;
    const auto aid = parse_line(line, reason);
    if (!aid) return fail(line_number, reason);
    if (!list.add(*aid)) {
      // Once the list is full, a further line is reported as too many even when it repeats an AID.
      return fail(line_number, list.count_ == kMaxTerminalAids ? "more than 32 AIDs"
                                                               : "the AID is listed twice");
    }
  }
  if (list.count_ == 0) return failed(std::string(source) + ": lists no AID");
  return list;
}

const TerminalAids& terminal_aids() {
  // Initialised once, on the first call. When the variable is set but the file is refused, the
  // failed list is kept and the built-in one is not used.
  static const TerminalAids list = [] {
    const char* path = std::getenv(kAidListVariable);
    return path != nullptr ? read_list_file(path) : TerminalAids{};
  }();
  return list;
}

}  // namespace ferro
