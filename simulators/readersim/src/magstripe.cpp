/*
 * Checks which characters each magnetic track can hold and encodes a track into the bit stream a
 * head would record. Each TrackFormat gives a track's character base, bit width, capacity and
 * start sentinel. record_track feeds the sentinels, characters and LRC through BitWriter, which
 * packs bits LSB first into bytes. read_stripe pairs each card track's text with its encoding.
 */
#include "magstripe.h"

#include <bit>
#include <cstdint>

namespace readersim {
namespace {

// Track 1 holds 6-bit characters from 0x20, tracks 2 and 3 hold 4-bit characters from 0x30.
struct TrackFormat {
  char first;
  int bits;
  std::size_t max_chars;
  char start_sentinel;
};

constexpr char kEndSentinel = '?';

// Indexed by track - 1, so callers must pass a track from 1 to 3.
constexpr TrackFormat kFormats[3] = {{0x20, 6, 76, '%'}, {0x30, 4, 37, ';'}, {0x30, 4, 104, ';'}};

int code_of(const TrackFormat& f, char c) {
  // For example, on track 2 '5' is 0x35 - 0x30 = 5. A character below the base gives a negative
  // code.
  return c - f.first;
}

class BitWriter {
 public:
  void put(int value, int bits) {
    for (int i = 0; i < bits; ++i) put_bit((value >> i) & 1);
  }
  void put_with_parity(int value, int bits) {
    put(value, bits);
    // Odd parity: the bit is 1 when the value has an even number of ones. Code 5 (binary 101)
    // therefore gets a 1.
    put_bit(std::popcount(static_cast<unsigned>(value)) % 2 == 0 ? 1 : 0);
  }
  Bytes take() { return std::move(bytes_); }

 private:
  void put_bit(int bit) {
    // A new byte starts at every eighth bit, so bit i of the stream lands at bit i % 8 of byte i /
    // 8.
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<std::uint8_t>(1U << (count_ % 8));
    ++count_;
  }
  Bytes bytes_;
  std::size_t count_ = 0;
};

}  // namespace

std::optional<std::string> track_problem(int track, std::string_view chars) {
  const TrackFormat& f = kFormats[track - 1];
  if (chars.size() > f.max_chars) {
    return "track " + std::to_string(track) + " holds at most " + std::to_string(f.max_chars) +
           " characters, not " + std::to_string(chars.size());
  }
  for (char c : chars) {
    int code = code_of(f, c);
    // Sentinels are refused as data because the encoder adds them itself.
    if (code < 0 || code >= (1 << f.bits) || c == f.start_sentinel || c == kEndSentinel) {
      return "track " + std::to_string(track) + " cannot hold the character '" + std::string(1, c) +
             "'";
    }
  }
  return std::nullopt;
}

Bytes record_track(int track, std::string_view chars) {
  // An empty track records nothing, not even its sentinels.
  if (chars.empty()) return {};
  const TrackFormat& f = kFormats[track - 1];
  BitWriter out;
  int lrc = 0;
  auto put = [&](char c) {
    int code = code_of(f, c);
    // The LRC is the XOR of the sentinel and character codes, without their parity bits.
    lrc ^= code;
    out.put_with_parity(code, f.bits);
  };
  put(f.start_sentinel);
  for (char c : chars) put(c);
  put(kEndSentinel);
  // For example, track 2 "1" has codes 11, 1 and 15, so the LRC is 5. That makes four 5-bit
  // groups: 20 bits in 3 bytes.
  out.put_with_parity(lrc, f.bits);
  return out.take();
}

MagneticData read_stripe(const Card& card) {
  MagneticData data;
  for (int t = 0; t < 3; ++t) {
    data.tracks[t] = card.tracks[t];
    // The raw bits come from the same text; nothing here checks it with track_problem.
    data.raw[t] = record_track(t + 1, card.tracks[t]);
  }
  return data;
}

}  // namespace readersim
