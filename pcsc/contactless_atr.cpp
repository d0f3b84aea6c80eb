#include "contactless_atr.h"

#include <algorithm>

namespace tarn_ifd {
namespace {

constexpr std::size_t kMaxHistorical = 15;
constexpr std::size_t kAtqbLength = 12;
constexpr std::uint8_t kAtqbStart = 0x50;

// TS, T0 (TD1 present, `historical` bytes), TD1 (TD2 present, T=0), TD2 (T=1), the bytes, TCK
// over everything after TS.
Bytes pcsc_atr(std::span<const std::uint8_t> historical) {
  Bytes atr;
  atr.reserve(historical.size() + 5);
  for (const std::uint8_t b : {0x3B, 0x80 | static_cast<int>(historical.size()), 0x80, 0x01})
    atr.push_back(static_cast<std::uint8_t>(b));
  for (const std::uint8_t b : historical) atr.push_back(b);
  std::uint8_t tck = 0;
  for (std::size_t i = 1; i < atr.size(); ++i) tck ^= atr[i];
  atr.push_back(tck);
  return atr;
}

}  // namespace

Bytes atr_from_ats(std::span<const std::uint8_t> ats) {
  if (ats.empty() || ats[0] > ats.size()) return {};
  const std::size_t length = ats[0];
  std::size_t first = 1;  // the byte after TL: T0, when the ATS has one
  if (length > 1) {
    const std::uint8_t t0 = ats[1];
    first = 2 + ((t0 >> 4) & 1) + ((t0 >> 5) & 1) + ((t0 >> 6) & 1);  // TA, TB, TC
  }
  first = std::min(first, length);
  const std::size_t count = std::min(length - first, kMaxHistorical);
  return pcsc_atr(ats.subspan(first, count));
}

Bytes atr_from_atqb(std::span<const std::uint8_t> atqb) {
  if (atqb.size() != kAtqbLength || atqb[0] != kAtqbStart) return {};
  Bytes historical(atqb.begin() + 5, atqb.end());  // application data, protocol information
  historical.push_back(0x00);                      // MBLI and CID: not known before ATTRIB
  return pcsc_atr(historical);
}

}  // namespace tarn_ifd
