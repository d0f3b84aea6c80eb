// A GENERATE AC reply in either format the cards use: format 1 (tag 80: CID, ATC, cryptogram,
// issuer application data) or format 2 (template 77 with 9F27, 9F36, 9F26 and 9F10).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace ferro {

inline constexpr int kGacValueCapacity = 100;
inline constexpr int kMinGacValueLength = 11;  // CID, ATC and cryptogram

// The reply's data as a format-1 value: CID (1), ATC (2), cryptogram (8), issuer application
// data (the rest).
struct GacValue {
  std::array<std::uint8_t, kGacValueCapacity> bytes{};
  int length = 0;

  std::span<const std::uint8_t> all() const {
    return std::span(bytes).first(static_cast<std::size_t>(length));
  }
};

// True for a format-2 reply (its data begin with template 77).
bool is_format2(std::span<const std::uint8_t> reply_data);

// Reads the reply's data (status bytes removed) into value. 0; FERRO_MISSING_DATA when the reply
// has no tag 80, or a format-2 reply lacks 9F27, 9F36 or 9F26; FERRO_BAD_CARD_DATA when a value
// is shorter than the format needs or does not fit.
int read_gac_reply(std::span<const std::uint8_t> reply_data, GacValue& value);

}  // namespace ferro
