/*
 * Reads a GENERATE AC reply into the format-1 layout. A reply whose first byte is template 0x77 is
 * searched tag by tag, and the values are joined in CID, ATC, cryptogram, issuer data order, each
 * fixed-length field checked for its size. Any other reply must hold a tag-0x80 object, whose
 * value is taken whole. In both cases a value shorter than kMinGacValueLength is refused.
 */
#include "gac_reply.h"

#include <algorithm>

#include "Ferro.h"
#include "context.h"

namespace ferro {
namespace {

constexpr std::uint8_t kFormat2Template = 0x77;

struct Format2Field {
  unsigned tag;
  std::size_t length;  // 0: any length that fits (the issuer application data)
};

// In the order the format-1 value holds them.
constexpr Format2Field kFormat2Fields[] = {{0x9F27, 1}, {0x9F36, 2}, {0x9F26, 8}, {0x9F10, 0}};
constexpr unsigned kIssuerApplicationData = 0x9F10;

int read_format2(std::span<const std::uint8_t> data, GacValue& value) {
  std::array<std::uint8_t, kGacValueCapacity> field{};
  int length = 0;
  int total = 0;
  for (const Format2Field& f : kFormat2Fields) {
    // The room offered shrinks by what has been gathered, so the joined values never exceed
    // kGacValueCapacity.
    const std::span<std::uint8_t> room = std::span(field).first(kGacValueCapacity - total);
    if (find_tag(data, f.tag, room, length) != 0) {
      // If the issuer data is absent, the value ends after the cryptogram; a missing CID, ATC or
      // cryptogram is an error.
      if (f.tag == kIssuerApplicationData) break;  // a card may leave it out
      return FERRO_MISSING_DATA;
    }
    if (f.length != 0 && static_cast<std::size_t>(length) != f.length) return FERRO_BAD_CARD_DATA;
    std::copy_n(field.begin(), length, value.bytes.begin() + total);
    total += length;
  }
  value.length = total;
  return 0;
}

}  // namespace

bool is_format2(std::span<const std::uint8_t> reply_data) {
  return !reply_data.empty() && reply_data[0] == kFormat2Template;
}

int read_gac_reply(std::span<const std::uint8_t> reply_data, GacValue& value) {
  if (is_format2(reply_data)) {
    if (const int result = read_format2(reply_data, value)) return result;
  } else if (find_tag(reply_data, 0x80, value.bytes, value.length) != 0) {
    return FERRO_MISSING_DATA;
  }
  return value.length < kMinGacValueLength ? FERRO_BAD_CARD_DATA : 0;
}

}  // namespace ferro
