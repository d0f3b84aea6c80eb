/*
 * Sends the first GENERATE AC and turns its reply into field 55. run_field55 stores the amount and
 * type in pboc_context, runs application start, and can hand out the card number first.
 * generate_ac_first then builds the CDOL1 data, sends it and parses the reply, and it updates its
 * outputs and the context only when every step succeeds. build_field55 takes the cryptogram values
 * from the reply and the terminal values from the bytes actually sent, through TerminalField, and
 * copies the reported values into pboc_context.saved_field55.
 */
#include "first_gen_ac.h"

#include <algorithm>

#include "Ferro.h"
#include "apdu.h"
#include "appstart.h"
#include "context.h"
#include "tlv.h"

namespace ferro {
namespace {

constexpr int kMinReplyLength = 20;
constexpr std::uint8_t kField55Capabilities[] = {0x60, 0x40, 0xE8};
constexpr std::uint8_t kCvmResults[] = {0x3F, 0x00, 0x00};
constexpr std::size_t kLongestTerminalField = 6;  // amounts

using Bytes = std::span<const std::uint8_t>;

// A terminal value of field 55: the bytes sent for the tag with the field's length wherever the
// card's CDOL1 put them; for a tag the CDOL1 did not ask for with that length, the terminal's
// value fitted to it as a DOL entry would get it.
class TerminalField {
 public:
  // value_ points into sent or into own_, so sent must outlive this object. The fallback builds a
  // one-entry DOL: for 0x95 with length 5, the bytes {00,95,05} are cut to {95,05}; for 0x9F02
  // with length 6, all three bytes {9F,02,06} are kept. The served value is at most 6 bytes, which
  // fits own_. If the build fails, built stays 0 and the value is empty.
  TerminalField(const GacData& sent, unsigned tag, std::size_t length) {
    value_ = sent.layout.value(sent.all(), tag, static_cast<int>(length));
    if (value_.size() == length) return;
    const std::uint8_t entry[] = {static_cast<std::uint8_t>(tag >> 8),
                                  static_cast<std::uint8_t>(tag),
                                  static_cast<std::uint8_t>(length)};
    int built = 0;
    build_dol_data(Bytes(entry).last(tag > 0xFF ? 3 : 2), own_, built);
    value_ = Bytes(own_).first(static_cast<std::size_t>(built));
  }
  Bytes bytes() const { return value_; }

 private:
  std::array<std::uint8_t, kLongestTerminalField> own_{};
  Bytes value_;
};

// Copies at most N bytes; a shorter value leaves the rest of saved as it was.
template <std::size_t N>
void keep(Bytes value, std::array<std::uint8_t, N>& saved) {
  std::copy_n(value.begin(), std::min(value.size(), N), saved.begin());
}

}  // namespace

int generate_ac_first(std::uint8_t p1, GacData& gac_data, GacValue& gac_value) {
  GacData data;
  const auto cdol1 = std::span(pboc_context.cdol1).first(pboc_context.cdol1_len);
  // The data goes into a local GacData, so gac_data and the context stay unchanged if anything
  // below fails.
  if (!build_dol_data(cdol1, data.bytes, data.length, &data.layout)) return FERRO_BAD_CARD_DATA;
  Command command{0x80, 0xAE, p1, 0x00};
  // The length byte comes from data.length; at most 195 data bytes fit, so it stays below 256.
  command.add(static_cast<std::uint8_t>(data.length)).add(data.all());

  Reply reply;
  if (const int result = transmit(command, reply)) return result;
  if (const int result = fetch_response(reply)) return result;
  if (!reply.status_ok() || reply.length < kMinReplyLength) return FERRO_MISSING_DATA;
  if (const int result = read_gac_reply(reply.data(), gac_value)) return result;

  gac_data = data;
  const auto sent = command.bytes();
  // The whole command, 5 header bytes plus at most 195 data bytes, fits the 200-byte
  // first_gac_command.
  std::copy(sent.begin(), sent.end(), pboc_context.first_gac_command.begin());
  pboc_context.first_gac_command_len = static_cast<int>(sent.size());
  // The issuer application data is whatever the value holds past its fixed part; build_field55
  // reads that many bytes from offset kMinGacValueLength.
  pboc_context.iad_len = gac_value.length - kMinGacValueLength;
  return 0;
}

int build_field55(const GacData& gac_data, const GacValue& gac_value, std::uint8_t* icc_data) {
  const Bytes value = gac_value.all();
  const PbocContext& ctx = pboc_context;
  const Bytes cid = value.subspan(0, 1);
  const Bytes atc = value.subspan(1, 2);
  const TerminalField tvr(gac_data, 0x95, 5);
  const TerminalField type(gac_data, 0x9C, 1);
  const TerminalField amount(gac_data, 0x9F02, 6);
  const TerminalField currency(gac_data, 0x5F2A, 2);
  const TerminalField country(gac_data, 0x9F1A, 2);
  const TerminalField amount_other(gac_data, 0x9F03, 6);
  // The format-1 value holds the CID at byte 0, the ATC at bytes 1 and 2, and the cryptogram at
  // bytes 3 to 10. The items are written in this order.
  const TlvItem items[] = {
      {0x9F26, value.subspan(3, 8)},
      {0x9F27, cid},
      {0x9F10, value.subspan(kMinGacValueLength, ctx.iad_len)},
      {0x9F37, ctx.unpredictable_number},
      {0x9F36, atc},
      {0x95, tvr.bytes()},
      {0x9A, ctx.txn_date},
      {0x9C, type.bytes()},
      {0x9F02, amount.bytes()},
      {0x5F2A, currency.bytes()},
      {0x82, ctx.aip},
      {0x9F1A, country.bytes()},
      {0x9F03, amount_other.bytes()},
      {0x9F33, kField55Capabilities},
      {0x9F34, kCvmResults},
  };
  write_tlv_list(items, icc_data);

  SavedField55& saved = pboc_context.saved_field55;
  keep(kField55Capabilities, saved.terminal_capabilities);
  keep(tvr.bytes(), saved.tvr);
  keep(atc, saved.atc);
  saved.aip = ctx.aip;
  keep(country.bytes(), saved.country_code);
  saved.txn_date = ctx.txn_date;
  keep(amount.bytes(), saved.amount);
  keep(currency.bytes(), saved.currency_code);
  keep(amount_other.bytes(), saved.amount_other);
  saved.unpredictable_number = ctx.unpredictable_number;
  // Returns the number of bytes write_tlv_list wrote for the same items.
  return static_cast<int>(tlv_list_size(items));
}

int run_field55(const std::uint8_t* amount, int trans_type, const CardNumberOut* card_number,
                std::uint8_t* icc_data, int& icc_data_len) {
  // Reads exactly six bytes from the caller's amount.
  std::copy_n(amount, pboc_context.amount.size(), pboc_context.amount.begin());
  pboc_context.trans_type = static_cast<std::uint8_t>(trans_type);
  if (const int result = application_start(StartDepth::kWithRecords)) return result;
  // The card number is handed out before GENERATE AC, so if that fails no cryptogram is requested.
  if (card_number != nullptr) {
    // No cryptogram is asked for a card whose number cannot be handed out with it.
    if (const int result = hand_out_track2(card_number->track2, *card_number->track2_len)) {
      return result;
    }
    *card_number->pan_seq = pboc_context.pan_seq;
  }
  GacData gac_data;
  GacValue gac_value;
  if (const int result = generate_ac_first(kRequestArqc, gac_data, gac_value)) return result;
  icc_data_len = build_field55(gac_data, gac_value, icc_data);
  return 0;
}

}  // namespace ferro
