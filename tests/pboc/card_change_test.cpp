// One customer's card after another's: nothing the first card left in the kernel reaches the
// output of an operation on the next.
#include <gmock/gmock.h>

#include "kernel_fixture.h"

namespace ferro_test {
namespace {

using namespace pboc_card;
using ferro::pboc_context;

const Bytes kAmount = hex("00 00 00 00 01 00");
const std::string kIssuerData = to_hex(cat({tlv(hex("86"), hex("84 DA 00 00 01 00")),
                                            tlv(hex("91"), hex("A1 A2 A3 A4 A5 A6 A7 A8 30 30"))}));

class CardChangeTest : public KernelTest {
 protected:
  // The first customer's card has done its whole online transaction; the second card is then
  // the test card with the changes a test makes.
  void SetUp() override {
    KernelTest::SetUp();
    ASSERT_EQ(get55data(), 0);
    std::array<unsigned char, 99> result{};
    ASSERT_EQ(pboc_arqcexeicscript(kIssuerData.c_str(), result.data()), 0);
    ASSERT_EQ(get55data(), 0);  // and a second transaction, left for the issuer
    next_card = std::make_unique<TestCard>();
    load(*next_card);
    next_card->install();
  }
  int get55data() {
    icc.assign(200, 0xEE);
    track2.assign(64, 0xEE);
    track2_len = -1;
    pan_seq = 0xEE;
    icc_len = -1;
    return pboc_get55data(0, kAmount.data(), &pan_seq, track2.data(), &track2_len, icc.data(),
                          &icc_len);
  }

  std::unique_ptr<TestCard> next_card;
  Bytes icc, track2;
  int icc_len = 0, track2_len = 0;
  unsigned char pan_seq = 0;
};

TEST_F(CardChangeTest, CardWithoutTrack2GivesNoCardNumber) {
  next_card->on(read_record(1, 1), kRecord2, kAid);
  track2.assign(64, 0xEE);
  EXPECT_EQ(pboc_readiccardNum(&track2_len, track2.data()), FERRO_MISSING_DATA);
  EXPECT_EQ(track2, Bytes(64, 0xEE));
  // Nor with field 55: no cryptogram is asked for it, nothing is written.
  EXPECT_EQ(get55data(), FERRO_MISSING_DATA);
  EXPECT_TRUE(next_card->sent(hex("80 AE")).empty());
  EXPECT_EQ(track2_len, -1);
  EXPECT_EQ(pan_seq, 0xEE);
  EXPECT_EQ(icc_len, -1);
}

TEST_F(CardChangeTest, FieldFiftyFiveHasOnlyTheNextCardsValues) {
  // No CDOL, another AIP, no PAN sequence number.
  next_card->on(hex("80 A8"), ok(tlv(hex("80"), hex("38 00 08 01 01 00"))));
  ASSERT_EQ(get55data(), 0);
  EXPECT_EQ(to_hex(next_card->sent(hex("80 AE")).front()), "80AE800000");
  const std::string field55 = to_hex(icc.data(), static_cast<std::size_t>(icc_len));
  EXPECT_THAT(field55, ::testing::HasSubstr("82023800"));
  EXPECT_EQ(pan_seq, 0x00);
}

TEST_F(CardChangeTest, IssuerAnswerReachesNoOtherCard) {
  std::array<unsigned char, 99> result{};
  ASSERT_EQ(pboc_readiccardNum(&track2_len, track2.data()), 0);  // a new card's start
  EXPECT_EQ(pboc_arqcexeicscript(kIssuerData.c_str(), result.data()), FERRO_MISSING_DATA);
  EXPECT_TRUE(next_card->sent(hex("00 82")).empty());
}

TEST_F(CardChangeTest, PdolStillGetsThePreviousOperationsNumber) {
  const auto number = pboc_context.unpredictable_number;
  ASSERT_EQ(pboc_readiccardNum(&track2_len, track2.data()), 0);
  const Bytes gpo = next_card->sent(hex("80 A8")).front();
  EXPECT_EQ(to_hex(Bytes(gpo.end() - 5, gpo.end() - 1)), to_hex(number.data(), number.size()));
}

}  // namespace
}  // namespace ferro_test
