// The transport's "wrong length" rule: a T=0 card that answers a command with Le "6C xx" gets the
// same command again with Le xx.
#include <gmock/gmock.h>

#include "kernel_fixture.h"

namespace ferro_test {
namespace {

using namespace pboc_card;

class LengthCorrectionTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    card.exact_record_le = true;
  }
  std::vector<std::string> record_reads() const {
    std::vector<std::string> reads;
    for (const Bytes& command : card.sent(hex("00 B2"))) reads.push_back(to_hex(command));
    return reads;
  }
};

std::string with_le(const Bytes& read, std::size_t record_length) {
  Bytes command = read;
  command.back() = static_cast<std::uint8_t>(record_length);
  return to_hex(command);
}

TEST_F(LengthCorrectionTest, EveryRecordIsAskedAgainWithTheLengthTheCardGave) {
  const Bytes directory = ok(tlv(hex("70"), tlv(hex("61"), tlv(hex("4F"), kAid))));  // 14 bytes
  card.on(read_record(1, 1), directory, text_bytes("1PAY.SYS.DDF01"));
  int track2_len = 0;
  Bytes track2(64);
  ASSERT_EQ(pboc_readiccardNum(&track2_len, track2.data()), 0);
  EXPECT_EQ(to_hex(track2.data(), track2_len), to_hex(kTrack2));
  EXPECT_THAT(record_reads(),
              ::testing::ElementsAre("00B2010C00", "00B2010C0E", "00B2010C00",
                                     with_le(read_record(1, 1), kRecord1.size() - 2)));
}

TEST_F(LengthCorrectionTest, PaymentCompletesWithRecordsReadAtTheirLengths) {
  const Bytes amount = hex("00 00 00 00 01 00");
  Bytes icc(256);
  int icc_len = 0;
  ASSERT_EQ(pboc_genarqc(amount.data(), 0, icc.data(), &icc_len), 0);
  EXPECT_EQ(card.sent(hex("80 AE 80")).size(), 1u);
  EXPECT_EQ(ferro::pboc_context.cdol1_len, kCdol1.size());
  EXPECT_EQ(card.sent(read_record(2, 1)).size(), 1u);
}

struct UncorrectedCase {
  const char* name;
  Bytes command_prefix;  // a command answered 6C 10 whatever its Le
  int result;
};

class UncorrectedTest : public KernelTest, public ::testing::WithParamInterface<UncorrectedCase> {};

// A command without Le is not resent; a resent command answered 6C again is not resent twice.
TEST_P(UncorrectedTest, IsSentAtMostTwice) {
  card.on(GetParam().command_prefix, hex("6C 10"));
  int track2_len = 0;
  Bytes track2(64);
  EXPECT_EQ(pboc_readiccardNum(&track2_len, track2.data()), GetParam().result);
  const auto sent = card.sent(GetParam().command_prefix);
  ASSERT_FALSE(sent.empty());
  EXPECT_LE(sent.size(), 2u);
  if (sent.size() == 2) {
    EXPECT_EQ(sent[1].back(), 0x10);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UncorrectedTest,
    ::testing::Values(
        // SELECT carries no Le: the refusal stands (then the proximity environment and the
        // terminal's AIDs are asked, and the card's application is found by its AID).
        UncorrectedCase{"SelectWithoutLe", select_command(text_bytes("1PAY.SYS.DDF01")), 0},
        // the directory record is asked twice, then refused
        UncorrectedCase{"RecordAnsweredTwice", hex("00 B2 01 0C"), FERRO_MISSING_DATA}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernelTest, GetResponseAnsweredWrongLengthIsAskedAgain) {
  card.on(hex("80 A8"), hex("61 0C"));
  card.on(hex("00 C0 00 00 0C"), hex("6C 0A"));
  card.on(hex("00 C0 00 00 0A"), ok(tlv(hex("80"), hex("7C 00 08 01 01 00"))));
  int track2_len = 0;
  Bytes track2(64);
  ASSERT_EQ(pboc_readiccardNum(&track2_len, track2.data()), 0);
  EXPECT_EQ(card.sent(hex("00 C0")).size(), 2u);
  EXPECT_EQ(to_hex(track2.data(), track2_len), to_hex(kTrack2));
}

}  // namespace
}  // namespace ferro_test
