/*
 * Checked reads of JSON values for the card files: hex strings into bytes within length limits,
 * unsigned numbers within a range, and object keys written in decimal or as 0x hex. Each failure
 * goes through fail, with a message that names where the value sits, built from the caller's path
 * and the key.
 */
#include "json_reader.h"

#include <charconv>
#include <cstdint>

namespace readersim {

Bytes JsonReader::hex_text(const nlohmann::json& value, const std::string& where) const {
  if (!value.is_string()) fail(where + " must be a string of hex digits");
  std::string digits;
  // Spaces are dropped first, so "9F 02" and "9F02" give the same two bytes; any other separator
  // fails as not hex.
  for (char c : value.get<std::string>())
    if (c != ' ') digits += c;
  if (digits.size() % 2 != 0) fail(where + " is not hex");
  Bytes bytes(digits.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char* first = digits.data() + 2 * i;
    // Each pair is parsed on its own and must use both characters. "0x" stops at the x and fails,
    // and no sign is accepted for the unsigned byte.
    const auto [end, error] = std::from_chars(first, first + 2, bytes[i], 16);
    if (error != std::errc() || end != first + 2) fail(where + " is not hex");
  }
  return bytes;
}

Bytes JsonReader::hex_text(const nlohmann::json& value, const std::string& where, std::size_t min,
                           std::size_t max) const {
  Bytes bytes = hex_text(value, where);
  // With min and max both 2 the message reads "must hold 2 bytes"; with 2 and 8 it reads "must
  // hold 2 to 8 bytes".
  if (bytes.size() < min || bytes.size() > max)
    fail(where + " must hold " +
         (min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max)) +
         " bytes");
  return bytes;
}

Bytes JsonReader::hex(const nlohmann::json& value, const char* key, const std::string& where,
                      std::size_t min, std::size_t max) const {
  const std::string at = where + "." + key;
  if (!value.contains(key)) {
    // A missing key is an error only when at least one byte is required; otherwise it reads as no
    // bytes.
    if (min > 0) fail(at + " is missing");
    return {};
  }
  return hex_text(value[key], at, min, max);
}

std::optional<std::size_t> JsonReader::integer(const nlohmann::json& value, std::size_t min,
                                               std::size_t max) {
  // Floating-point values are refused as well, so 3.0 does not count as a number here.
  if (!value.is_number_unsigned()) return std::nullopt;  // negative numbers are signed
  const auto n = value.get<std::uint64_t>();
  if (n < min || n > max) return std::nullopt;
  return static_cast<std::size_t>(n);
}

std::size_t JsonReader::number(const nlohmann::json& value, const char* key,
                               const std::string& where, std::size_t min, std::size_t max,
                               std::size_t absent) const {
  if (!value.contains(key)) return absent;
  const auto n = integer(value[key], min, max);
  if (!n)
    fail(where + "." + key + " must be a number from " + std::to_string(min) + " to " +
         std::to_string(max));
  return *n;
}

std::size_t JsonReader::key_number(const std::string& key, const std::string& where,
                                   std::size_t max) const {
  // OR-ing with 0x20 accepts both 0x and 0X. The prefix needs at least one digit after it: "0x"
  // alone is read as decimal and fails at the x.
  const bool is_hex = key.size() > 2 && key[0] == '0' && (key[1] | 0x20) == 'x';
  const char* first = key.data() + (is_hex ? 2 : 0);
  const char* last = key.data() + key.size();
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(first, last, n, is_hex ? 16 : 10);
  // For example, "0x1F" gives 31 and "12" gives 12, while "1F", " 12", an empty key or a value
  // above max fail.
  if (key.empty() || error != std::errc() || end != last || n > max)
    fail(where + ": \"" + key + "\" is not a number from 0 to " + std::to_string(max));
  return static_cast<std::size_t>(n);
}

}  // namespace readersim
