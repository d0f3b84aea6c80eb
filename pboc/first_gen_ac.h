// The first GENERATE AC (asking for an ARQC) and field 55 built from its reply.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "context.h"
#include "gac_reply.h"

namespace ferro {

inline constexpr std::uint8_t kRequestArqc = 0x80;
inline constexpr int kGacDataCapacity = kFirstGacCapacity - 5;  // the command without its header

// The CDOL1 data as sent, and where each of the card's entries put its value.
struct GacData {
  std::array<std::uint8_t, kGacDataCapacity> bytes{};
  int length = 0;
  DolLayout layout;

  std::span<const std::uint8_t> all() const {
    return std::span(bytes).first(static_cast<std::size_t>(length));
  }
};

// Sends 80 AE p1 00 with the CDOL1 data; yields that data and the reply (format 1 or 2) as a
// format-1 value.
int generate_ac_first(std::uint8_t p1, GacData& gac_data, GacValue& gac_value);

// Writes field 55 (89 + issuer application data bytes) and fills saved_field55; its length.
// The terminal's values are those sent for each tag wherever the card's CDOL1 put it.
int build_field55(const GacData& gac_data, const GacValue& gac_value, std::uint8_t* icc_data);

// Where the card number goes when the caller asks for it with field 55.
struct CardNumberOut {
  std::uint8_t* pan_seq;
  std::uint8_t* track2;
  int* track2_len;
};

// The field 55 operation: application start with amount and type, first GENERATE AC, field 55.
int run_field55(const std::uint8_t* amount, int trans_type, const CardNumberOut* card_number,
                std::uint8_t* icc_data, int& icc_data_len);

}  // namespace ferro
