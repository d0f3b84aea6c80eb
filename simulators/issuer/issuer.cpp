/*
 * Plays the card issuer for online authorisation. It takes the CID, ARQC, ATC and the cryptogram
 * fields out of field 55 and recomputes the request cryptogram with the card's key. On a match it
 * returns hex text holding an optional balance object and the response cryptogram with the
 * decision. Any missing, wrong-length or non-matching object throws IssuerRefusal.
 */
#include "issuer.h"

#include <algorithm>
#include <cstdio>

namespace readersim::issuer {
namespace {

namespace pboc = readersim::pboc;
using View = std::span<const std::uint8_t>;

constexpr std::uint16_t kTagCryptogram = 0x9F26;
constexpr std::uint16_t kTagCid = 0x9F27;
constexpr std::uint16_t kTagAtc = 0x9F36;
constexpr std::uint8_t kCidArqc = 0x80;

std::string tag_name(std::uint16_t tag) {
  char text[8];
  // Two-byte tags print as four hex digits and one-byte tags as two; for example, 0x9F26 gives
  // "9F26".
  std::snprintf(text, sizeof text, tag > 0xFF ? "%04X" : "%02X", tag);
  return text;
}

View object(View field55, std::uint16_t tag, std::size_t length) {
  const auto value = pboc::find_data_object(field55, tag);
  if (!value) throw IssuerRefusal("field 55 holds no " + tag_name(tag));
  // The exact length check lets callers index and copy the value without reading past it.
  if (value->size() != length)
    throw IssuerRefusal("field 55: " + tag_name(tag) + " is " + std::to_string(value->size()) +
                        " bytes long, not " + std::to_string(length));
  return *value;
}

template <std::size_t N>
std::array<std::uint8_t, N> fixed(View bytes) {
  std::array<std::uint8_t, N> out{};
  // Callers pass only spans that object() has already checked to hold N bytes.
  std::copy_n(bytes.begin(), N, out.begin());
  return out;
}

void append_object(std::string& text, std::uint8_t tag, View value) {
  char byte[3];
  const auto put = [&](std::uint8_t b) {
    std::snprintf(byte, sizeof byte, "%02X", b);
    text += byte;
  };
  // Writes tag, length byte and value as uppercase hex; for example, tag 0x91 with bytes 01 02
  // gives "91020102".
  put(tag);
  put(static_cast<std::uint8_t>(value.size()));
  for (const std::uint8_t b : value) put(b);
}

}  // namespace

readersim::Bytes card_key(const readersim::Card& card) {
  // Searches the contact chip first, then the contactless chip, and each DF in order; the first
  // payment application found supplies the key.
  for (const auto* chip : {&card.contact, &card.contactless})
    if (*chip)
      for (const auto& df : (*chip)->dfs)
        if (df.payment) return df.payment->key;
  throw readersim::CardError("the card has no payment application with a test key");
}

std::string issuer_answer(std::span<const std::uint8_t> key, std::span<const std::uint8_t> field55,
                          const IssuerDecision& decision) {
  if (object(field55, kTagCid, 1)[0] != kCidArqc)
    throw IssuerRefusal("field 55 carries no ARQC (9F27 is not 80)");
  const auto arqc = fixed<8>(object(field55, kTagCryptogram, 8));
  const View atc_bytes = object(field55, kTagAtc, 2);
  // Big-endian: the bytes 00 2A give an ATC of 42.
  const auto atc = static_cast<std::uint16_t>(atc_bytes[0] << 8 | atc_bytes[1]);
  readersim::Bytes data;
  // The MAC input is the values of kCryptogramFields joined in table order, each with its length
  // checked.
  for (const pboc::MacField& field : pboc::kCryptogramFields) {
    const View value = object(field55, field.tag, field.length);
    data.insert(data.end(), value.begin(), value.end());
  }
  if (pboc::request_cryptogram(key, data, atc) != arqc)
    throw IssuerRefusal(
        "the ARQC does not verify: field 55 was altered or comes from another card");

  std::string text;
  // The balance object, when a balance was decided, comes before the response object.
  if (decision.balance)
    append_object(text, 0x86, pboc::put_balance_command(key, *decision.balance, atc, arqc));
  const pboc::Arc arc = decision.approve ? pboc::kApproved : pboc::kDeclined;
  const pboc::Cryptogram arpc = pboc::response_cryptogram(key, arqc, arc);
  readersim::Bytes authentication(arpc.begin(), arpc.end());
  // The response object's value is the ARPC followed by the ARC bytes.
  authentication.insert(authentication.end(), arc.begin(), arc.end());
  append_object(text, 0x91, authentication);
  return text;
}

}  // namespace readersim::issuer
