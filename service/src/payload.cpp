/*
 * Converts bytes to and from base64 and hex text and reads typed fields from a command's JSON
 * payload. Every field reader goes through find, which treats an absent field and a JSON null
 * alike as missing. A bad field is reported through bad as a BadPayload whose message starts with
 * "payload." and the key, and completion_of_exception turns it into an invalidData completion.
 */
#include "payload.h"

#include <array>

namespace kiosk {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // -1 marks any character outside the alphabet, '=' among them, and callers reject it.
  return -1;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void bad(const char* key, const std::string& what) {
  throw BadPayload("payload." + std::string(key) + " " + what);
}

}  // namespace

Completion completion_of_exception() {
  // The bare throw rethrows the exception being handled, so this must be called inside a catch
  // block. BadPayload is caught before the std::exception it derives from.
  try {
    throw;
  } catch (const BadPayload& e) {
    return Completion::failed(CompletionCode::invalidData, e.what());
  } catch (const std::exception& e) {
    return Completion::failed(CompletionCode::internalError, e.what());
  } catch (...) {
    return Completion::failed(CompletionCode::internalError, "an exception of unknown type");
  }
}

std::string to_base64(const std::uint8_t* data, std::size_t size) {
  std::string out;
  // Four characters for each group of three bytes, a partial group included: 4 bytes reserve
  // (4+2)/3*4 = 8 characters.
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    const std::uint32_t n =
        data[i] << 16 | (i + 1 < size ? data[i + 1] << 8 : 0) | (i + 2 < size ? data[i + 2] : 0);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    // A last group of one byte gives two characters and "==", and a group of two bytes gives three
    // characters and "=".
    out += i + 1 < size ? kAlphabet[n >> 6 & 63] : '=';
    out += i + 2 < size ? kAlphabet[n & 63] : '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  // Padding is required, so the length must be a multiple of four.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // '=' counts as padding only in the last group, where pad is 0, 1 or 2.
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    // An '=' in the third place that is followed by a character in the fourth place is rejected.
    if (pad == 1 && text[i + 2] == '=') return std::nullopt;
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
      // Padding places contribute zero bits. An '=' anywhere else gets -1 and fails.
      const int v = k >= 4 - pad ? 0 : base64_value(text[i + k]);
      if (v < 0) return std::nullopt;
      n = n << 6 | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

std::string to_hex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  int high = -1;
  for (const char c : text) {
    // Spaces may fall only between whole bytes: "0A 1B" gives two bytes, and "0 A" is rejected.
    if (c == ' ') {
      if (high >= 0) return std::nullopt;
      continue;
    }
    const int v = hex_value(c);
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  // An odd number of digits is rejected.
  if (high >= 0) return std::nullopt;
  return out;
}

const json* Payload::find(const char* key) const {
  const auto it = payload_.find(key);
  return it == payload_.end() || it->is_null() ? nullptr : &*it;
}

bool Payload::flag(const char* key, bool fallback) const {
  const json* v = find(key);
  if (!v) return fallback;
  if (!v->is_boolean()) bad(key, "must be true or false");
  return v->get<bool>();
}

std::int64_t Payload::integer(const char* key, std::int64_t low, std::int64_t high,
                              std::int64_t fallback) const {
  const json* v = find(key);
  if (!v) return fallback;
  const std::string range =
      "must be an integer from " + std::to_string(low) + " to " + std::to_string(high);
  if (!v->is_number_integer()) bad(key, range);
  // An unsigned value above the upper bound is rejected before get<std::int64_t>, which could not
  // hold values above INT64_MAX. The bound is taken as at least 0, so a negative high rejects
  // every unsigned value above 0.
  if (v->is_number_unsigned() &&
      v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::max<std::int64_t>(high, 0)))
    bad(key, range);
  const auto n = v->get<std::int64_t>();
  if (n < low || n > high) bad(key, range);
  return n;
}

std::optional<std::string> Payload::text(const char* key) const {
  const json* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) bad(key, "must be a string");
  return v->get<std::string>();
}

std::string Payload::required_text(const char* key) const {
  auto v = text(key);
  if (!v) bad(key, "is required");
  return *v;
}

std::string Payload::choice(const char* key, std::initializer_list<const char*> allowed,
                            const char* fallback) const {
  const auto v = text(key);
  // A missing field with a fallback returns the fallback. With no fallback, the loop still runs
  // and the call fails, listing the allowed values.
  if (!v && fallback) return fallback;
  std::string list;
  for (const char* a : allowed) {
    if (v && *v == a) return *v;
    list += list.empty() ? "" : ", ";
    list += a;
  }
  bad(key, "must be one of " + list);
}

std::vector<std::uint8_t> Payload::base64(const char* key, std::size_t limit) const {
  const auto bytes = from_base64(required_text(key));
  if (!bytes) bad(key, "must be base64 text");
  if (bytes->size() > limit) bad(key, "holds more than " + std::to_string(limit) + " bytes");
  return *bytes;
}

std::vector<std::uint8_t> Payload::hex(const char* key, std::size_t limit) const {
  const auto bytes = from_hex(required_text(key));
  if (!bytes) bad(key, "must be hex text");
  if (bytes->size() > limit) bad(key, "holds more than " + std::to_string(limit) + " bytes");
  return *bytes;
}

std::optional<std::vector<std::int64_t>> Payload::integers(const char* key) const {
  const json* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_array()) bad(key, "must be an array of integers");
  std::vector<std::int64_t> out;
  for (const auto& item : *v) {
    if (!item.is_number_integer()) bad(key, "must be an array of integers");
    // An unsigned item above kMaxRequestId becomes kMaxRequestId + 1, which keeps it out of
    // get<std::int64_t> and still above that maximum.
    out.push_back(item.is_number_unsigned() && item.get<std::uint64_t>() > kMaxRequestId
                      ? kMaxRequestId + 1
                      : item.get<std::int64_t>());
  }
  return out;
}

}  // namespace kiosk
