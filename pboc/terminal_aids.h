// The applications the terminal supports, for cards that have no payment system directory: the
// PBOC debit, credit, quasi-credit and electronic cash applications, or the integrator's own list
// in the file that FERRO_AID_LIST names.
//
// The file holds one AID a line, 5 to 16 bytes written as hexadecimal digits (pairs may be
// separated by spaces), optionally followed by "exact" when the card's application name must be
// the AID itself rather than begin with it. Blank lines and lines that start with '#' are ignored.
// Anything else, an AID listed twice, more than kMaxTerminalAids AIDs or none at all makes the
// whole file refused: the kernel then runs no operation that selects an application.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ferro {

inline constexpr std::size_t kMaxAidLength = 16;
inline constexpr std::size_t kMinAidLength = 5;
inline constexpr std::size_t kMaxTerminalAids = 32;
inline constexpr char kAidListVariable[] = "FERRO_AID_LIST";

struct TerminalAid {
  std::array<std::uint8_t, kMaxAidLength> bytes{};
  std::size_t length = 0;
  bool partial = true;  // a card application whose name begins with the AID matches too

  std::span<const std::uint8_t> name() const { return {bytes.data(), length}; }
};

class TerminalAids {
 public:
  // The built-in PBOC list.
  TerminalAids();
  // The list a file's text gives; source names it in the error.
  static TerminalAids parse(std::string_view text, std::string_view source);
  static TerminalAids failed(std::string error);

  bool ok() const { return error_.empty(); }
  // "FILE line N: what is wrong", empty when the list is good.
  const std::string& error() const { return error_; }
  std::span<const TerminalAid> aids() const { return {aids_.data(), count_}; }

 private:
  struct Empty {};
  explicit TerminalAids(Empty) {}
  bool add(const TerminalAid& aid);

  std::array<TerminalAid, kMaxTerminalAids> aids_{};
  std::size_t count_ = 0;
  std::string error_;
};

// The terminal's list: the file named by FERRO_AID_LIST, read once for the process, or the
// built-in list when the variable is not set.
const TerminalAids& terminal_aids();

}  // namespace ferro
