// Issuer authentication, second GENERATE AC, the final result, issuer script and power-off.
#include <gmock/gmock.h>

#include <string>

#include "kernel_fixture.h"
#include "script.h"

namespace ferro_test {
namespace {

using ::testing::ElementsAre;
using namespace pboc_card;
using ferro::pboc_context;

// Six bytes, as 9F02 takes them; the expected result carries them unchanged under 9F02.
const Bytes kAmount = hex("00 00 00 00 01 00");
// Sent in EXTERNAL AUTHENTICATE followed by the two ARC bytes from the issuer's 91 object, so that
// command's Lc is 0A (8 + 2).
const Bytes kArpc = hex("A1 A2 A3 A4 A5 A6 A7 A8");
// Forwarded to the card byte for byte as its own APDU; the loaded card answers any 84 DA command
// 90 00.
const Bytes kScript = hex("84 DA 00 00 01 00");
// Cryptogram of the second GENERATE AC answer; it reaches the result as 9F26, replacing the first
// answer's cryptogram.
const Bytes kTc = hex("C1 C2 C3 C4 C5 C6 C7 C8");
// The issuer's answer: a script template 72 holding 9F18, 86 with the script command, then 91.
const std::string kIssuerData =
    to_hex(cat({hex("72 0F 9F 18 04 00 00 00 01"), tlv(hex("86"), kScript),
                tlv(hex("91"), cat({kArpc, hex("30 30")}))}));
// Extra bytes after the 99 the kernel may write; they stay 0xEE, so any write past byte 99 shows
// up in result[99].
constexpr std::size_t kCanary = 16;

// The first step (pboc_genarqc) leaves its state in pboc_context, and complete() runs the second
// step on it with issuer data given as hex text.
class ScriptTest : public KernelTest {
 protected:
  // The 80 AE 40 rule is added after load(), and later rules win, so it replaces the card's
  // default second GENERATE AC answer.
  void SetUp() override {
    KernelTest::SetUp();
    // The card's second answer carries a new counter; the result keeps the first one.
    card.on(hex("80 AE 40"), ok(tlv(hex("80"), cat({hex("40 00 2B"), kTc, kIad}))));
    // Every byte starts as 0xEE, so result_untouched() can tell whether the kernel wrote anything.
    result.fill(0xEE);
  }
  // After the first GENERATE AC, the card's logs are cleared, so in later checks commands[0] is
  // EXTERNAL AUTHENTICATE and events hold only complete()'s traffic.
  void first_gac() {
    unsigned char icc[200];
    int icc_len = 0;
    ASSERT_EQ(pboc_genarqc(kAmount.data(), 0x00, icc, &icc_len), 0);
    field55.assign(icc, icc + icc_len);
    card.commands.clear();
    card.events.clear();
    card.trace.clear();
  }
  int complete(const std::string& issuer_data = kIssuerData) {
    return pboc_arqcexeicscript(issuer_data.c_str(), result.data());
  }
  bool result_untouched() const {
    return std::all_of(result.begin(), result.end(), [](auto b) { return b == 0xEE; });
  }
  // Skips the 5-byte header (80 AE 80 00 Lc) of the stored first command; with the 52-byte CDOL1
  // this gives 52 bytes, hence Lc 34 in the second command.
  Bytes first_gac_data() const {
    return Bytes(pboc_context.first_gac_command.begin() + 5,
                 pboc_context.first_gac_command.begin() + pboc_context.first_gac_command_len);
  }

  Bytes field55;
  std::array<unsigned char, 99 + kCanary> result;
};

// CDOL2 equals CDOL1 on the loaded card, so the second GENERATE AC repeats the first one's data.
// There is no power-on here; power-off comes last.
TEST_F(ScriptTest, OnlineTransactionCompletes) {
  first_gac();
  ASSERT_EQ(complete(), 0);
  EXPECT_EQ(card.commands,
            (std::vector<Bytes>{cat({hex("00 82 00 00 0A"), kArpc, hex("30 30")}),
                                cat({hex("80 AE 40 00 34"), first_gac_data()}), kScript}));
  EXPECT_THAT(card.events, ElementsAre("apdu", "apdu", "apdu", "poweroff"));
  const Bytes un(pboc_context.unpredictable_number.begin(),
                 pboc_context.unpredictable_number.end());
  // Thirteen objects: 6+7+22+11+5+4+5+5+9+5+9+7+4 = 99 bytes. 9A is the fixture's clock as YYMMDD,
  // and 9F37 is the number stored by the first step.
  const Bytes expected = cat(
      {tlv(hex("9F33"), hex("60 40 E8")), tlv(hex("95"), hex("80 00 04 E8 00")),
       tlv(hex("9F10"), kIad), tlv(hex("9F26"), kTc), tlv(hex("9F36"), kAtc),
       tlv(hex("82"), hex("7C 00")), tlv(hex("9F1A"), hex("01 56")),
       tlv(hex("9A"), hex("21 03 04")), tlv(hex("9F02"), kAmount), tlv(hex("5F2A"), hex("01 56")),
       tlv(hex("9F03"), Bytes(6, 0)), tlv(hex("9F37"), un), tlv(hex("9F27"), hex("40"))});
  ASSERT_EQ(expected.size(), 99u);
  EXPECT_EQ(to_hex(result.data(), 99), to_hex(expected));
  EXPECT_EQ(result[99], 0xEE);
  EXPECT_THAT(trace_texts("callback_poweroff"),
              ElementsAre("Enter callback_poweroff", "callback_poweroff return [0]"));
}

TEST_F(ScriptTest, ResultCounterIsTheOneOfFieldFiftyFive) {
  first_gac();
  ASSERT_EQ(complete(), 0);
  const std::string atc_object = to_hex(tlv(hex("9F36"), kAtc));
  EXPECT_NE(to_hex(field55).find(atc_object), std::string::npos);
  // Offset 46 is 6 (9F33) + 7 (95) + 22 (9F10) + 11 (9F26). The object holds 00 2A from the first
  // answer, not the second answer's 00 2B.
  EXPECT_EQ(to_hex(result.data() + 46, 5), atc_object);  // after 9F33, 95, 9F10 and 9F26
}

// With CDOL2 = 8A 02 followed by CDOL1, the data is the ARC "30 30" then the first command's 52
// bytes, so Lc is 36 (54).
TEST_F(ScriptTest, CdolTwoBytesLongerSendsTheArcFirst) {
  card.on(read_record(2, 1), cdol_record(kCdol1, cat({hex("8A 02"), kCdol1})), kAid);
  first_gac();
  ASSERT_EQ(complete(), 0);
  EXPECT_EQ(to_hex(card.commands[1]), to_hex(cat({hex("80 AE 40 00 36 30 30"), first_gac_data()})));
}

// This CDOL2 lists 2+5+4+3+2 = 16 bytes (Lc 10): the issuer's ARC 30 35, the TVR, the
// unpredictable number, then five zero bytes for 9F34 and 9B.
TEST_F(ScriptTest, OtherCdol2GetsItsOwnDataWithTheIssuersArc) {
  card.on(read_record(2, 1), cdol_record(kCdol1, hex("8A 02 95 05 9F37 04 9F34 03 9B 02")), kAid);
  first_gac();
  ASSERT_EQ(complete(to_hex(tlv(hex("91"), cat({kArpc, hex("30 35")})))), 0);
  const Bytes number(pboc_context.unpredictable_number.begin(),
                     pboc_context.unpredictable_number.end());
  EXPECT_EQ(to_hex(card.commands[1]),
            to_hex(cat({hex("80 AE 40 00 10 30 35 80 00 04 E8 00"), number, Bytes(5, 0)})));
  // A CDOL1 entry 8A still gets "00".
  EXPECT_EQ(to_hex(pboc_context.response_code.data(), 2), "3030");
}

// A format-2 answer (template 77 with 9F27, 9F36, 9F26 and 9F10) must give the same 99 bytes as
// format 1. A 77 holding only 9F26 fails.
TEST_F(ScriptTest, FormatTwoSecondGenerateAcGivesTheSameResult) {
  first_gac();
  ASSERT_EQ(complete(), 0);
  const Bytes format1_result(result.begin(), result.begin() + 99);
  card.on(hex("80 AE 40"),
          ok(tlv(hex("77"), cat({tlv(hex("9F27"), hex("40")), tlv(hex("9F36"), hex("00 2B")),
                                 tlv(hex("9F26"), kTc), tlv(hex("9F10"), kIad)}))));
  // Refilled so that the comparison below cannot pass on bytes left over from the first run.
  result.fill(0xEE);
  first_gac();
  ASSERT_EQ(complete(), 0);
  EXPECT_EQ(to_hex(Bytes(result.begin(), result.begin() + 99)), to_hex(format1_result));
  card.on(hex("80 AE 40"), ok(tlv(hex("77"), tlv(hex("9F26"), kTc))));
  first_gac();
  EXPECT_EQ(complete(), FERRO_MISSING_DATA);  // no CID, no counter
}

// A card answer that stops the second step: the command prefix it hits, the expected return code
// and events, and whether the 99-byte result was already written.
struct CardRefusal {
  const char* name;
  Bytes prefix;
  Answer answer;
  int result;
  std::vector<std::string> events;
  bool result_written;
};

class CardRefusalTest : public ScriptTest, public ::testing::WithParamInterface<CardRefusal> {};

// first_gac() runs before the refusing rule is added, so only the second step meets the refusal.
// No case reaches power-off.
TEST_P(CardRefusalTest, StopsAtTheRefusedCommand) {
  first_gac();
  card.on(GetParam().prefix, {GetParam().answer});
  EXPECT_EQ(complete(), GetParam().result);
  EXPECT_EQ(card.events, GetParam().events);
  EXPECT_EQ(result_untouched(), !GetParam().result_written);
  EXPECT_EQ(result[99], 0xEE);
}

// A status other than 90 00 returns 2. A transport result comes back as its low byte: -1 gives
// 255, -101 gives 155, 6 stays 6. The short GENERATE AC object claims 11 bytes while 10 follow. A
// script refusal comes after the result is written.
INSTANTIATE_TEST_SUITE_P(
    Commands, CardRefusalTest,
    ::testing::Values(
        CardRefusal{"authentication_status", hex("00 82"), {hex("63 00")}, 2, {"apdu"}, false},
        CardRefusal{"authentication_transport", hex("00 82"), {{}, -1}, 255, {"apdu"}, false},
        CardRefusal{
            "second_gac_status", hex("80 AE 40"), {hex("69 85")}, 2, {"apdu", "apdu"}, false},
        CardRefusal{"second_gac_transport", hex("80 AE 40"), {{}, 6}, 6, {"apdu", "apdu"}, false},
        CardRefusal{"second_gac_without_cryptogram",
                    hex("80 AE 40"),
                    {ok(hex("80 0B 40 00 2B C1 C2 C3 C4 C5 C6 C7"))},
                    FERRO_BAD_CARD_DATA,
                    {"apdu", "apdu"},
                    false},
        CardRefusal{
            "script_status", hex("84 DA"), {hex("6A 80")}, 2, {"apdu", "apdu", "apdu"}, true},
        CardRefusal{
            "script_transport", hex("84 DA"), {{}, -101}, 155, {"apdu", "apdu", "apdu"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptTest, ShortSecondGenerateAcReplyGivesZerosNotStatusBytes) {
  // An IAD of only two bytes; 9F10 still takes 19 bytes (length 13) at offset 13, and the 90 00
  // after the reply does not slip into it.
  card.on(hex("80 AE 40"), ok(tlv(hex("80"), cat({hex("40 00 2B"), kTc, hex("01 02")}))));
  first_gac();
  ASSERT_EQ(complete(), 0);
  // 9F10 carries the two IAD bytes the card sent and zeros for the rest.
  EXPECT_EQ(to_hex(result.data() + 13, 22), to_hex(cat({hex("9F 10 13 01 02"), Bytes(17, 0)})));
}

struct IssuerCase {
  const char* name;
  std::string text;
  std::vector<Bytes> commands;  // after EXTERNAL AUTHENTICATE and the second GENERATE AC
  int result;
};

class IssuerDataTest : public ScriptTest, public ::testing::WithParamInterface<IssuerCase> {};

// Only the first two commands are fixed; the rest come from the issuer data. A failing case
// expects no events at all, so malformed data stops the step before any APDU is sent.
TEST_P(IssuerDataTest, IssuerDataDecidesTheCommands) {
  first_gac();
  EXPECT_EQ(complete(GetParam().text), GetParam().result);
  std::vector<Bytes> after_gac;
  if (card.commands.size() > 2) after_gac.assign(card.commands.begin() + 2, card.commands.end());
  EXPECT_EQ(after_gac, GetParam().commands);
  EXPECT_EQ(card.events.empty() ? "" : card.events.back(),
            GetParam().result == 0 ? "poweroff" : "");
}

const std::string kAuth = to_hex(tlv(hex("91"), cat({kArpc, hex("30 30")})));
const std::string kScriptTlv = to_hex(tlv(hex("86"), kScript));

// Hex may be lower case. An 86 after the 91 is not used, and a later 86 replaces an earlier one.
// The limit is 2048 characters: 2050 gives FERRO_BAD_ARGUMENT, while 2048 still sends the script.
INSTANTIATE_TEST_SUITE_P(
    Texts, IssuerDataTest,
    ::testing::Values(
        IssuerCase{"lower_case",
                   "8606"
                   "84da00000100"
                   "910a"
                   "a1a2a3a4a5a6a7a83030",
                   {kScript},
                   0},
        IssuerCase{"without_script", kAuth, {}, 0},
        IssuerCase{"script_after_91_not_seen", kAuth + kScriptTlv, {}, 0},
        IssuerCase{"later_86_replaces", "8601AA" + kScriptTlv + kAuth, {kScript}, 0},
        IssuerCase{"odd_length", kIssuerData + "0", {}, FERRO_MISSING_DATA},
        IssuerCase{"without_91", kScriptTlv, {}, FERRO_MISSING_DATA},
        IssuerCase{"91_from_position_30", std::string(60, '0') + kAuth, {}, FERRO_MISSING_DATA},
        IssuerCase{"91_without_arc", "910142", {}, FERRO_MISSING_DATA},
        IssuerCase{"91_past_the_data", "910A0102", {}, FERRO_MISSING_DATA},
        IssuerCase{"empty", "", {}, FERRO_MISSING_DATA},
        IssuerCase{"too_long",
                   kIssuerData + std::string(2050 - kIssuerData.size(), '0'),
                   {},
                   FERRO_BAD_ARGUMENT},
        IssuerCase{
            "longest", kIssuerData + std::string(2048 - kIssuerData.size(), '0'), {kScript}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With the fixture's zeroed context, no first GENERATE AC is stored, so nothing reaches the card.
TEST_F(ScriptTest, NothingIsSentWithoutAFirstGenerateAc) {
  EXPECT_EQ(complete(), FERRO_MISSING_DATA);
  EXPECT_TRUE(card.events.empty());
  EXPECT_TRUE(result_untouched());
}

// A power-off result of -1 is traced as 255, yet the step still returns 0.
TEST_F(ScriptTest, PowerOffOutcomeDoesNotChangeTheResult) {
  first_gac();
  card.poweroff_result = -1;
  EXPECT_EQ(complete(), 0);
  EXPECT_EQ(trace_texts("callback_poweroff").back(), "callback_poweroff return [255]");

  // complete() runs again on the same first GENERATE AC; without the callback, power-off is traced
  // as null and the result is still 0.
  pboc_setcallback("pboc_poweroff", nullptr);
  card.trace.clear();
  EXPECT_EQ(complete(), 0);
  EXPECT_THAT(trace_texts("callback_poweroff"),
              ElementsAre("Enter callback_poweroff", "callback_poweroff = null"));
}

TEST_F(ScriptTest, MissingApduCallbackFailsWithThree) {
  first_gac();
  pboc_setcallback("pboc_apdu", nullptr);
  EXPECT_EQ(complete(), FERRO_NO_CALLBACK);
  EXPECT_TRUE(result_untouched());
}

// An odd-length text decodes nothing and returns 0. A pair holding a non-hex character counts that
// character as zero, so "zZ" gives 00 and "9G" gives 90. Decoding stops when out is full.
TEST(HexToBytesTest, DecodesPairsAndCountsOtherCharactersAsZero) {
  std::array<std::uint8_t, 4> out{};
  EXPECT_EQ(ferro::hex_to_bytes("0a1BzZ9", out), 0u);
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{}));
  EXPECT_EQ(ferro::hex_to_bytes("0a1BzZ9G", out), 4u);
  EXPECT_EQ(to_hex(out.data(), 4), "0A1B0090");
  EXPECT_EQ(ferro::hex_to_bytes("0102030405", out), 4u);  // as much as the buffer holds
}

}  // namespace
}  // namespace ferro_test
