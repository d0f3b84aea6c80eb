/*
 * Parses and formats the tarn tool's arguments and results. Numbers go through the shared
 * range-checked parser, and bytes and hex strings are decoded here. report turns a library result
 * into an exit status.
 */
#include "cli.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "Tarn_DLL.h"
#include "result_text.h"

namespace tarn_tool {

long long number_arg(const std::string& text, const std::string& name, Range range) {
  return tool_arguments::checked_number<UsageError>(text, name, range);
}

std::uint8_t byte_arg(const std::string& text, const std::string& name) {
  // A single character is taken as its own code, so "1" gives 0x31. Longer text is a number: "49"
  // gives 49.
  if (text.size() == 1) return static_cast<std::uint8_t>(text[0]);
  return static_cast<std::uint8_t>(number_arg(text, name, kByteRange));
}

std::vector<std::uint8_t> hex_arg(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c)) && c != ':') digits += c;
  if (digits.size() % 2 != 0) throw UsageError{"odd number of hex digits: '" + text + "'"};
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data() + i, digits.data() + i + 2, value, 16);
    // Both digits must be consumed, so "0g" is rejected even though from_chars reads its "0".
    if (error != std::errc() || end != digits.data() + i + 2)
      throw UsageError{"not hex: '" + text + "'"};
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  char cell[4];
  for (std::uint8_t b : bytes) {
    // The separator goes only between bytes: "01 AB", with no leading space.
    std::snprintf(cell, sizeof cell, out.empty() ? "%02X" : " %02X", b);
    out += cell;
  }
  return out;
}

std::string describe_byte(std::uint8_t byte) {
  std::string out = hex(std::span(&byte, 1));
  if (std::isprint(byte)) out += std::string(" \"") + static_cast<char>(byte) + "\"";
  return out;
}

int report(const char* what, int result) {
  if (result == TARN_OK) return 0;
  std::fprintf(stderr, "tarn: %s: %d (%s)\n", what, result, tarn::result_text(result));
  return 1;
}

}  // namespace tarn_tool
