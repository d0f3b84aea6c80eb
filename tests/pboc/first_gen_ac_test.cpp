// First GENERATE AC and field 55.
#include <gmock/gmock.h>

#include "kernel_fixture.h"

namespace ferro_test {
namespace {

using namespace pboc_card;
using ferro::pboc_context;

const Bytes kAmount = hex("00 00 00 00 01 00");
// Spare bytes after the largest field 55 of 178 bytes, so any write past it shows as a changed
// 0xEE.
constexpr std::size_t kCanary = 16;

class FirstGacTest : public KernelTest {
 protected:
  // Prefills icc with 0xEE and icc_len with -1 so a failed call can be seen to write nothing.
  int genarqc(int trans_type = 0x00) {
    icc.assign(178 + kCanary, 0xEE);
    icc_len = -1;
    return pboc_genarqc(kAmount.data(), trans_type, icc.data(), &icc_len);
  }
  Bytes field55() const { return Bytes(icc.begin(), icc.begin() + icc_len); }
  bool icc_untouched() const {
    return icc_len == -1 && std::all_of(icc.begin(), icc.end(), [](auto b) { return b == 0xEE; });
  }
  // Field 55 as the usual card and the test terminal give it, with the card's IAD.
  Bytes expected_field55(const Bytes& iad, std::uint8_t type) const {
    // Fifteen objects in a fixed order. With kIad they make 108 bytes and with one IAD byte fewer
    // 107, so the part other than the IAD is 89 bytes.
    return cat({tlv(hex("9F26"), kCryptogram), tlv(hex("9F27"), hex("80")), tlv(hex("9F10"), iad),
                tlv(hex("9F37"), Bytes(pboc_context.unpredictable_number.begin(),
                                       pboc_context.unpredictable_number.end())),
                tlv(hex("9F36"), kAtc), tlv(hex("95"), hex("80 00 04 E8 00")),
                tlv(hex("9A"), hex("21 03 04")), tlv(hex("9C"), Bytes{type}),
                tlv(hex("9F02"), kAmount), tlv(hex("5F2A"), hex("01 56")),
                tlv(hex("82"), hex("7C 00")), tlv(hex("9F1A"), hex("01 56")),
                tlv(hex("9F03"), Bytes(6, 0)), tlv(hex("9F33"), hex("60 40 E8")),
                tlv(hex("9F34"), hex("3F 00 00"))});
  }

  Bytes icc;
  int icc_len = 0;
};

TEST_F(FirstGacTest, FieldFiftyFiveHoldsTheFifteenObjects) {
  ASSERT_EQ(genarqc(0x00), 0);
  EXPECT_EQ(icc_len, 108);
  EXPECT_EQ(to_hex(field55()), to_hex(expected_field55(kIad, 0x00)));
  // The byte right after field 55 keeps its fill.
  EXPECT_EQ(icc[icc_len], 0xEE);
  EXPECT_EQ(pboc_context.unpredictable_number, kUnpredictableNumber) << "the fixture's number";
}

TEST_F(FirstGacTest, GenerateAcCarriesTheCdol1DataAndIsKept) {
  ASSERT_EQ(genarqc(0x31), 0);
  // The CDOL1 data is amount 6, other amount 6, 13 terminal bytes ending with type 31, number 4,
  // time 3 and 20 zero bytes: 52 bytes, hence Lc 0x34.
  const Bytes data = cat(
      {kAmount, Bytes(6, 0), hex("01 56 80 00 04 E8 00 01 56 21 03 04 31"),
       Bytes(pboc_context.unpredictable_number.begin(), pboc_context.unpredictable_number.end()),
       hex("10 05 03"), Bytes(20, 0)});
  const Bytes command = cat({hex("80 AE 80 00 34"), data});
  ASSERT_EQ(card.sent(hex("80 AE")).size(), 1u);
  EXPECT_EQ(to_hex(card.sent(hex("80 AE")).front()), to_hex(command));
  // The command sent is also kept in the context, byte for byte.
  EXPECT_EQ(to_hex(pboc_context.first_gac_command.data(), pboc_context.first_gac_command_len),
            to_hex(command));
  EXPECT_EQ(card.events.back(), "apdu");  // the card stays powered
}

TEST_F(FirstGacTest, EighteenBytesOfIssuerDataGiveOneHundredSeven) {
  const Bytes iad(kIad.begin(), kIad.end() - 1);
  card.on(hex("80 AE 80"), gac_reply(0x80, iad));
  ASSERT_EQ(genarqc(), 0);
  EXPECT_EQ(icc_len, 107);
  EXPECT_EQ(to_hex(field55()), to_hex(expected_field55(iad, 0x00)));
}

TEST_F(FirstGacTest, GetResponseFollows61xx) {
  // Status 61 20 makes the kernel send GET RESPONSE with Le 0x20, taken from the second status
  // byte.
  card.on(hex("80 AE 80"), hex("61 20"));
  card.on(hex("00 C0 00 00 20"), gac_reply(0x80, kIad));
  ASSERT_EQ(genarqc(), 0);
  EXPECT_EQ(to_hex(card.commands.back()), "00C0000020");
  EXPECT_EQ(icc_len, 108);
}

TEST_F(FirstGacTest, CardWithoutCdol1GetsAnEmptyGenerateAc) {
  // An empty 70 record carries no CDOL1, so GENERATE AC goes out with Lc 00 and no data.
  card.on(read_record(2, 1), ok(hex("70 00")), kAid);
  ASSERT_EQ(genarqc(), 0);
  EXPECT_EQ(to_hex(card.sent(hex("80 AE")).front()), "80AE800000");
}

// The card refuses GENERATE AC with 69 85, yet the PAN sequence number and track 2 from the
// earlier steps are already written; field 55 is not.
TEST_F(FirstGacTest, GetDataForTheCardNumberIsWrittenOnceTheStartSucceeded) {
  card.on(hex("80 AE 80"), hex("69 85"));
  unsigned char pan_seq = 0xEE;
  std::array<unsigned char, 36 + kCanary> track2;
  track2.fill(0xEE);
  int track2_len = -1;
  icc.assign(200, 0xEE);
  icc_len = -1;
  EXPECT_EQ(pboc_get55data(0x00, kAmount.data(), &pan_seq, track2.data(), &track2_len, icc.data(),
                           &icc_len),
            FERRO_MISSING_DATA);
  EXPECT_EQ(pan_seq, 0x01);
  EXPECT_EQ(to_hex(track2.data(), track2_len), to_hex(kTrack2));
  EXPECT_EQ(track2[track2_len], 0xEE);
  EXPECT_TRUE(icc_untouched());
}

TEST_F(FirstGacTest, Get55DataHandsOutFieldFiftyFiveAndTheCardNumber) {
  unsigned char pan_seq = 0;
  unsigned char track2[64];
  int track2_len = 0;
  icc.assign(200, 0xEE);
  ASSERT_EQ(
      pboc_get55data(0x0130, kAmount.data(), &pan_seq, track2, &track2_len, icc.data(), &icc_len),
      0);
  EXPECT_EQ(to_hex(field55()), to_hex(expected_field55(kIad, 0x30)));  // low byte of the type
  EXPECT_EQ(to_hex(track2, track2_len), to_hex(kTrack2));
}

// One GENERATE AC reply that must fail, with the result the kernel should return for it.
struct GacFailure {
  const char* name;
  Answer answer;
  int result;
};

class GacFailureTest : public FirstGacTest, public ::testing::WithParamInterface<GacFailure> {};

TEST_P(GacFailureTest, FailsWithoutWritingFieldFiftyFive) {
  card.on(hex("80 AE 80"), {GetParam().answer});
  EXPECT_EQ(genarqc(), GetParam().result);
  EXPECT_TRUE(icc_untouched());
  // A failed command is not kept, so the stored length stays zero.
  EXPECT_EQ(pboc_context.first_gac_command_len, 0);
}

// A reply, wrapped by ok, whose 80 object holds n bytes of 0x11.
Bytes value_of_length(std::size_t n) {
  return ok(tlv(hex("80"), Bytes(n, 0x11)));
}

// The transport case returns -101 from the callback and expects 155, its low byte (256 - 101). An
// 80 value of 10 or 0 bytes is refused as bad card data. Too short a reply, no 80 object, a value
// over 100 bytes, or a length past the reply's end counts as missing data.
INSTANTIATE_TEST_SUITE_P(
    Replies, GacFailureTest,
    ::testing::Values(
        GacFailure{"status", {hex("69 85")}, FERRO_MISSING_DATA},
        GacFailure{"transport", {{}, -101}, 155},
        GacFailure{"nineteen_bytes", {value_of_length(15)}, FERRO_MISSING_DATA},
        GacFailure{"without_80", {ok(cat({hex("77 12"), Bytes(18, 0x11)}))}, FERRO_MISSING_DATA},
        GacFailure{"value_of_10",
                   {ok(cat({tlv(hex("80"), Bytes(10, 0x11)), Bytes(10, 0x22)}))},
                   FERRO_BAD_CARD_DATA},
        GacFailure{"value_of_0", {ok(cat({hex("80 00"), Bytes(20, 0x11)}))}, FERRO_BAD_CARD_DATA},
        GacFailure{"value_over_100", {value_of_length(101)}, FERRO_MISSING_DATA},
        GacFailure{"value_past_reply",
                   {cat({hex("80 40"), Bytes(20, 0x11), hex("90 00")})},
                   FERRO_MISSING_DATA}),
    [](const auto& info) { return std::string(info.param.name); });

// With 89 bytes outside the IAD, a 100-byte 80 value leaves 89 bytes of IAD after its 11-byte
// head, and 89 + 89 = 178, the largest field 55.
TEST_F(FirstGacTest, IssuerDataUpToTheBufferGivesTheLargestFieldFiftyFive) {
  card.on(hex("80 AE 80"), value_of_length(100));
  ASSERT_EQ(genarqc(), 0);
  EXPECT_EQ(icc_len, 178);
  EXPECT_EQ(icc[178], 0xEE);
}

TEST_F(FirstGacTest, Cdol1DataLargerThanTheCommandBufferIsNeverSent) {
  // Two entries of 0x64 = 100 bytes and seven 6-byte amounts ask for 242 bytes of data.
  const Bytes cdol1 =
      hex("9F4E 64 9F4E 64 9F02 06 9F02 06 9F02 06 9F02 06 9F02 06 9F02 06 9F02 06");
  card.on(read_record(2, 1), cdol_record(cdol1, cdol1), kAid);
  EXPECT_EQ(genarqc(), FERRO_BAD_CARD_DATA);
  EXPECT_TRUE(card.sent(hex("80 AE")).empty());
  EXPECT_TRUE(icc_untouched());
}

// A format-2 reply: template 77 with the CID, ATC, cryptogram and issuer application data.
Bytes format2_reply(const Bytes& iad) {
  // The objects sit in template 77 in an order unlike field 55's, so each has to be looked up by
  // its tag.
  return ok(tlv(hex("77"), cat({tlv(hex("9F27"), hex("80")), tlv(hex("9F36"), kAtc),
                                tlv(hex("9F26"), kCryptogram), tlv(hex("9F10"), iad)})));
}

TEST_F(FirstGacTest, FormatTwoReplyGivesTheSameFieldFiftyFive) {
  card.on(hex("80 AE 80"), format2_reply(kIad));
  ASSERT_EQ(genarqc(0x00), 0);
  EXPECT_EQ(icc_len, 108);
  EXPECT_EQ(to_hex(field55()), to_hex(expected_field55(kIad, 0x00)));
  // A seven-byte IAD still gives a field 55 with the same objects.
  const Bytes short_iad = hex("06 01 0A 03 A0 00 00");
  card.on(hex("80 AE 80"), format2_reply(short_iad));
  ASSERT_EQ(genarqc(0x00), 0);
  EXPECT_EQ(to_hex(field55()), to_hex(expected_field55(short_iad, 0x00)));
}

TEST_F(FirstGacTest, FormatTwoReplyWithoutItsObjectsIsRefused) {
  // Without 9F36 the reply counts as missing data; with a one-byte 9F36 it is refused as bad card
  // data.
  card.on(hex("80 AE 80"),
          ok(tlv(hex("77"), cat({tlv(hex("9F27"), hex("80")), tlv(hex("9F26"), kCryptogram),
                                 tlv(hex("9F10"), kIad)}))));
  EXPECT_EQ(genarqc(), FERRO_MISSING_DATA);
  card.on(hex("80 AE 80"),
          ok(tlv(hex("77"), cat({tlv(hex("9F27"), hex("80")), tlv(hex("9F36"), hex("2A")),
                                 tlv(hex("9F26"), kCryptogram), tlv(hex("9F10"), kIad)}))));
  EXPECT_EQ(genarqc(), FERRO_BAD_CARD_DATA);
  EXPECT_TRUE(icc_untouched());
}

TEST_F(FirstGacTest, FieldFiftyFiveTakesTheValuesWhereTheCardsCdol1PutThem) {
  // Another order, with tags the terminal does not know (zeros of their lengths).
  const Bytes cdol1 =
      hex("9F37 04 9F45 02 9C 01 9F02 06 9F4C 08 5F2A 02 95 05 9F1A 02 9A 03 "
          "DF60 02 9F03 06 9F34 03");
  card.on(read_record(2, 1), cdol_record(cdol1, cdol1), kAid);
  ASSERT_EQ(genarqc(0x31), 0);
  const Bytes number(pboc_context.unpredictable_number.begin(),
                     pboc_context.unpredictable_number.end());
  // The data follows the CDOL1 order, 4+2+1+6+8+2+5+2+3+2+6+3 = 44 bytes, hence Lc 0x2C; field 55
  // still lists its objects in its own fixed order.
  const Bytes data = cat({number, Bytes(2, 0), hex("31"), kAmount, Bytes(8, 0), hex("01 56"),
                          hex("80 00 04 E8 00 01 56 21 03 04 00 00"), Bytes(6, 0), Bytes(3, 0)});
  EXPECT_EQ(to_hex(card.sent(hex("80 AE")).front()), to_hex(cat({hex("80 AE 80 00 2C"), data})));
  EXPECT_EQ(to_hex(field55()), to_hex(expected_field55(kIad, 0x31)));
}

TEST_F(FirstGacTest, CdolWithoutTheFieldFiftyFiveTagsReportsTheTerminalsValues) {
  const Bytes cdol1 = hex("9F37 04 9F1A 03");  // nothing else; 9F1A at another length
  card.on(read_record(2, 1), cdol_record(cdol1, cdol1), kAid);
  ASSERT_EQ(genarqc(0x00), 0);
  // Field 55 still carries the terminal's own values, with 9F1A at two bytes and not at the three
  // the CDOL1 asked for.
  EXPECT_EQ(to_hex(field55()), to_hex(expected_field55(kIad, 0x00)));
}

}  // namespace
}  // namespace ferro_test
