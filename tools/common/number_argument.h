// Numbers on the tools' command lines: decimal or 0x-hex, whole, and within the range of the
// field they go into. Anything else is a usage error that names the argument.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace tool_arguments {

struct Range {
  long long min;
  long long max;
};

// The value of a decimal or 0x-hex number (a leading "-" allowed); none for anything else,
// including a number too large for any field.
inline std::optional<long long> parse_number(std::string_view text) {
  const bool negative = text.starts_with('-');
  const std::string_view digits = text.substr(negative ? 1 : 0);
  const bool is_hex = digits.size() > 2 && digits[0] == '0' && (digits[1] | 0x20) == 'x';
  const char* first = digits.data() + (is_hex ? 2 : 0);
  const char* last = digits.data() + digits.size();
  unsigned long long magnitude = 0;
  const auto [end, error] = std::from_chars(first, last, magnitude, is_hex ? 16 : 10);
  if (first == last || error != std::errc() || end != last) return std::nullopt;
  constexpr unsigned long long kLargest = 1ULL << 62;
  if (magnitude > kLargest) return std::nullopt;
  const auto value = static_cast<long long>(magnitude);
  return negative ? -value : value;
}

// The number `text` given for the argument `name`, checked against `range`; throws `Error`
// (a usage error with its message) otherwise.
template <class Error>
long long checked_number(const std::string& text, const std::string& name, Range range) {
  const std::optional<long long> value = parse_number(text);
  const std::string bounds = std::to_string(range.min) + ".." + std::to_string(range.max);
  if (!value) throw Error{name + ": not a number: '" + text + "' (expected " + bounds + ")"};
  if (*value < range.min || *value > range.max)
    throw Error{name + ": " + text + " is out of range " + bounds};
  return *value;
}

}  // namespace tool_arguments
