/*
 * Computes truncated HMAC-SHA256 tags for request cryptograms, certificates, response cryptograms
 * and script commands. Each tag starts from its own purpose byte, so one key and the same data
 * give a different tag for each use. put_balance_command builds a command and appends its script
 * tag. find_data_object walks tag-length-value data, and balance_from_digits and is_bcd handle
 * packed decimal balances.
 */
#include "readersim/pboc_keys.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>

#include "hmac_sha256.h"

namespace readersim::pboc {
namespace {

enum class Purpose : std::uint8_t { Request = 1, Certificate = 2, Response = 3, Script = 4 };

// HMAC-SHA256 over the purpose byte and the parts, its first N bytes.
template <std::size_t N>
std::array<std::uint8_t, N> mac(std::span<const std::uint8_t> key, Purpose purpose,
                                std::initializer_list<std::span<const std::uint8_t>> parts) {
  Bytes message{static_cast<std::uint8_t>(purpose)};
  // After the purpose byte, the parts are concatenated in order with no separators or lengths.
  for (const auto part : parts) message.insert(message.end(), part.begin(), part.end());
  static_assert(N <= std::tuple_size_v<Sha256>);
  const Sha256 digest = hmac_sha256(key, message);
  std::array<std::uint8_t, N> out{};
  std::copy_n(digest.begin(), N, out.begin());
  return out;
}

// High byte first, so 0x0102 becomes 01 02.
std::array<std::uint8_t, 2> counter(std::uint16_t atc) {
  return {static_cast<std::uint8_t>(atc >> 8), static_cast<std::uint8_t>(atc)};
}

}  // namespace

Cryptogram request_cryptogram(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                              std::uint16_t atc) {
  return mac<8>(key, Purpose::Request, {data, counter(atc)});
}

Cryptogram certificate(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                       std::uint16_t atc) {
  return mac<8>(key, Purpose::Certificate, {data, counter(atc)});
}

Cryptogram response_cryptogram(std::span<const std::uint8_t> key, const Cryptogram& arqc,
                               const Arc& arc) {
  return mac<8>(key, Purpose::Response, {arqc, arc});
}

ScriptMac script_mac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> command,
                     std::uint16_t atc, const Cryptogram& arqc) {
  return mac<4>(key, Purpose::Script, {command, counter(atc), arqc});
}

Bytes put_balance_command(std::span<const std::uint8_t> key, const Balance& balance,
                          std::uint16_t atc, const Cryptogram& arqc) {
  Bytes command(kPutBalanceHeader.begin(), kPutBalanceHeader.end());
  // The length byte counts the balance plus the tag still to come, and it is in place before
  // script_mac runs, so the tag covers header, length and balance.
  command.push_back(static_cast<std::uint8_t>(kBalanceSize + ScriptMac{}.size()));
  command.insert(command.end(), balance.begin(), balance.end());
  const ScriptMac tag = script_mac(key, command, atc, arqc);
  command.insert(command.end(), tag.begin(), tag.end());
  return command;
}

std::optional<std::uint16_t> read_tag(std::span<const std::uint8_t> bytes, std::size_t& p) {
  if (p >= bytes.size()) return std::nullopt;
  std::uint16_t tag = bytes[p++];
  // Low five bits all set mean a second tag byte follows, so 9F 36 reads as 0x9F36 and 5A as 0x5A;
  // at most two tag bytes are read.
  if ((tag & 0x1F) == 0x1F) {
    if (p >= bytes.size()) return std::nullopt;
    tag = static_cast<std::uint16_t>(tag << 8 | bytes[p++]);
  }
  return tag;
}

std::optional<std::span<const std::uint8_t>> find_data_object(std::span<const std::uint8_t> bytes,
                                                              std::uint16_t tag) {
  constexpr std::uint8_t kConstructed = 0x20;
  constexpr std::size_t kMaxLengthBytes = 2;
  std::size_t p = 0;
  while (p < bytes.size()) {
    // Taken before read_tag moves p past the tag.
    const bool constructed = (bytes[p] & kConstructed) != 0;
    const auto found = read_tag(bytes, p);
    if (!found || p >= bytes.size()) return std::nullopt;
    std::size_t length = bytes[p++];
    // 0x81 or 0x82 means one or two length bytes follow, so 82 01 00 gives 256. A length byte of
    // 0x80, more than two length bytes, or too few bytes left falls to the rejection below.
    if (length > 0x80 && length - 0x80 <= kMaxLengthBytes && length - 0x80 <= bytes.size() - p) {
      const std::size_t count = length - 0x80;
      length = 0;
      for (std::size_t i = 0; i < count; ++i) length = length << 8 | bytes[p++];
    } else if (length >= 0x80) {
      return std::nullopt;
    }
    if (length > bytes.size() - p) return std::nullopt;
    const auto value = bytes.subspan(p, length);
    if (*found == tag) return value;
    // The outer object is compared before its contents. A malformed nested value only makes that
    // inner search return none, and scanning goes on with the next sibling.
    if (constructed)
      if (const auto inner = find_data_object(value, tag)) return inner;
    p += length;
  }
  return std::nullopt;
}

std::optional<Balance> balance_from_digits(std::string_view digits) {
  constexpr std::size_t kDigits = kBalanceSize * 2;
  // Empty, non-digit or over-long input is refused, never truncated.
  if (digits.empty() || digits.size() > kDigits ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Left-padded with zeros and packed two digits per byte with the high digit first, so "12" makes
  // the last byte 0x12 and every earlier byte zero.
  const std::string padded = std::string(kDigits - digits.size(), '0') + std::string(digits);
  Balance balance{};
  for (std::size_t i = 0; i < kBalanceSize; ++i)
    balance[i] = static_cast<std::uint8_t>((padded[2 * i] - '0') << 4 | (padded[2 * i + 1] - '0'));
  return balance;
}

bool is_bcd(std::span<const std::uint8_t> bytes) {
  // An empty span counts as packed decimal.
  return std::all_of(bytes.begin(), bytes.end(),
                     [](std::uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; });
}

}  // namespace readersim::pboc
