// The ATR that PC/SC gives a contactless card, built from what the card answered to power on:
// a Type A card's ATS (its historical bytes) or a Type B card's ATQB.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarn_ifd {

using Bytes = std::vector<std::uint8_t>;

// 3B 8n 80 01, the n historical bytes of the ATS (at most 15), TCK. Empty when the ATS is
// shorter than its own length byte says.
Bytes atr_from_ats(std::span<const std::uint8_t> ats);

// 3B 88 80 01, the application data (4 bytes) and protocol information (3 bytes) of the ATQB,
// 00 (MBLI and CID), TCK. Empty when the ATQB is not 12 bytes starting with 50.
Bytes atr_from_atqb(std::span<const std::uint8_t> atqb);

}  // namespace tarn_ifd
