// Application start and card number: selection, AID retries, processing options, records.
#include <gmock/gmock.h>

#include "kernel_fixture.h"

namespace ferro_test {
namespace {

using ::testing::ElementsAre;
using namespace pboc_card;
using ferro::pboc_context;

// Runs the kernel's application start against a scripted card: the PSE or PPSE SELECT, the
// directory record, the application SELECT with its retries, GET PROCESSING OPTIONS built from the
// PDOL, and the records the AFL names. Each test scripts answers with card.on and then runs either
// the card-number read, which stops at the first record holding track 2 data, or the balance read,
// which reads every record and asks for the counter. The tests then check the commands sent, the
// pauses between them and the fields left in pboc_context. Parameterized suites cover the
// directory P2 for each SFI, which track 2 and CDOL objects are taken, and the result code of each
// failing step.
const Bytes kPse = text_bytes("1PAY.SYS.DDF01");

class AppStartTest : public KernelTest {
 protected:
  int read_card_number() {
    // The 0xEE fill and the -1 length let tests see whether a failing read left the caller's
    // buffer and length untouched.
    track2.assign(64, 0xEE);
    track2_len = -1;
    return pboc_readiccardNum(&track2_len, track2.data());
  }
  // Runs the whole start with record reading, without the card-number stop.
  int read_balance() {
    unsigned char balance[6];
    return pboc_electronicbalance(balance);
  }
  void set_afl(const char* afl) {
    // A format 1 answer: tag 80 holds the AIP 7C 00 followed by the AFL, so an empty afl gives a
    // card with no records to read.
    card.on(hex("80 A8"), ok(tlv(hex("80"), cat({hex("7C 00"), hex(afl)}))));
  }
  std::vector<std::string> record_reads() const {
    std::vector<std::string> reads;
    for (const Bytes& command : card.sent(hex("00 B2"))) reads.push_back(to_hex(command));
    return reads;
  }
  std::string card_track2() const { return to_hex(track2.data(), track2_len); }

  Bytes track2;
  int track2_len = 0;
};

TEST_F(AppStartTest, CardNumberRunsTheStartAndStopsAtTrack2Data) {
  ASSERT_EQ(read_card_number(), 0);
  EXPECT_EQ(card_track2(), to_hex(kTrack2));
  // This is 33 bytes of PDOL data, matching the 83 21 header below; Lc 23 counts those bytes plus
  // the two header bytes, and the final 00 is Le.
  const Bytes pdol_data =
      hex("54000000 000000000000 000000000000 0156 800004E800 0156 210304 60 00000000");
  // The first 00 B2 01 0C reads the directory record and the second reads the AFL's first record;
  // no further record is read because that record already holds track 2 data.
  EXPECT_EQ(card.commands, (std::vector<Bytes>{
                               select_command(kPse),
                               hex("00 B2 01 0C 00"),
                               select_command(kAid),
                               cat({hex("80 A8 00 00 23 83 21"), pdol_data, hex("00")}),
                               hex("00 B2 01 0C 00"),
                           }));
  EXPECT_THAT(card.events, ElementsAre("poweron", "apdu", "apdu", "apdu", "apdu", "apdu"));
  // One pause follows each AFL record read and none follows the directory read, as the AFL cases
  // below confirm by matching the pause count to the read count.
  EXPECT_THAT(pauses(), ElementsAre(50));
  EXPECT_FALSE(pboc_context.stop_after_track2);
  EXPECT_EQ(pboc_context.trans_type, 0x60);
  EXPECT_EQ(to_hex(pboc_context.aip.data(), 2), "7C00");
}

TEST_F(AppStartTest, Track2InTheSecondRecordReadsTwoRecordsAndNoGetData) {
  card.on(read_record(1, 1), kRecord2, kAid);
  card.on(read_record(1, 2), kRecord1, kAid);
  ASSERT_EQ(read_card_number(), 0);
  EXPECT_EQ(card_track2(), to_hex(kTrack2));
  // Track 2 sits in the second record here, so reading goes on to record 2 and then stops; the
  // card-number path sends no GET DATA.
  EXPECT_THAT(record_reads(), ElementsAre("00B2010C00", "00B2010C00", "00B2020C00"));
  EXPECT_TRUE(card.sent(hex("80 CA")).empty());
}

TEST_F(AppStartTest, FullReadingDrawsTheNumberAndAsksForTheCounter) {
  ASSERT_EQ(read_balance(), 0);
  // The full read also reads SFI 2 record 1 (P2 14) and then sends GET DATA for 9F36.
  EXPECT_THAT(record_reads(), ElementsAre("00B2010C00", "00B2010C00", "00B2020C00", "00B2011400"));
  EXPECT_THAT(pauses(), ElementsAre(50, 50, 50));
  EXPECT_EQ(to_hex(card.sent(hex("80 CA")).front()), "80CA9F3600");
  EXPECT_EQ(pboc_context.pan_seq, 0x01);
  EXPECT_EQ(pboc_context.cdol1_len, 27);
  EXPECT_EQ(pboc_context.cdol2_len, 27);
  EXPECT_NE(pboc_context.unpredictable_number, (std::array<std::uint8_t, 4>{}));
}

struct DirectoryCase {
  const char* sfi;
  const char* p2;
};

class DirectorySfiTest : public AppStartTest,
                         public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(DirectorySfiTest, DirectoryRecordIsReadWithTheSfisP2) {
  card.on(select_command(kPse), ok(tlv(hex("6F"), tlv(hex("88"), hex(GetParam().sfi)))));
  card.on(cat({hex("00 B2 01"), hex(GetParam().p2)}), ok(tlv(hex("70"), tlv(hex("4F"), kAid))),
          kPse);
  ASSERT_EQ(read_card_number(), 0);
  EXPECT_EQ(to_hex(card.commands[1]), "00B201" + std::string(GetParam().p2) + "00");
}

// P2 of the directory READ RECORD is the SFI times 8 plus 4: 01 gives 0C, 02 gives 14 and 0A gives
// 54. A zero SFI, one above 0A or an empty 88 falls back to 0C.
INSTANTIATE_TEST_SUITE_P(Sfis, DirectorySfiTest,
                         ::testing::Values(DirectoryCase{"01", "0C"}, DirectoryCase{"02", "14"},
                                           DirectoryCase{"06", "34"}, DirectoryCase{"07", "3C"},
                                           DirectoryCase{"0A", "54"}, DirectoryCase{"0B", "0C"},
                                           DirectoryCase{"1E", "0C"}, DirectoryCase{"00", "0C"},
                                           DirectoryCase{"", "0C"}));

TEST_F(AppStartTest, ApplicationSelectIsTriedFourTimesWithGrowingAids) {
  // Refusing every 8-byte SELECT under this prefix drives the kernel through all its attempts, so
  // GET PROCESSING OPTIONS is never reached.
  card.on(hex("00 A4 04 00 08 A0 00 00 03 33 01 01"), hex("6A 82"));
  EXPECT_EQ(read_card_number(), FERRO_CARD_STATUS);
  std::vector<std::string> aids;
  for (const Bytes& command : card.sent(hex("00 A4 04 00 08"))) aids.push_back(to_hex(command));
  EXPECT_THAT(aids, ElementsAre("00A4040008A000000333010101", "00A4040008A000000333010102",
                                "00A4040008A000000333010104", "00A4040008A000000333010107"));
  EXPECT_TRUE(card.sent(hex("80 A8")).empty());
}

TEST_F(AppStartTest, ApplicationSelectGoesOnWithTheAidThatAnswered) {
  card.on(hex("00 A4 04 00 08 A0 00 00 03 33 01 01"), hex("6A 82"));
  const Bytes answered = hex("A0 00 00 03 33 01 01 04");
  // The third attempt is answered, and its PDOL asks for one byte of 9C. The terminal fills that
  // byte with 60, which gives 83 01 60 in the GPO with Lc 03.
  card.on(select_command(answered), ok(tlv(hex("6F"), tlv(hex("9F38"), hex("9C 01")))));
  card.on(read_record(1, 1), kRecord1, answered);
  EXPECT_EQ(read_card_number(), 0);
  EXPECT_EQ(card.sent(hex("00 A4 04 00 08")).size(), 3u);
  EXPECT_EQ(to_hex(card.sent(hex("80 A8")).front()),
            "80A8000003830160"
            "00");
}

TEST_F(AppStartTest, ShortAidIsSentUnchangedOnEveryAttempt) {
  const Bytes aid = hex("A0 00 00 03 33");
  // A 5-byte AID from the directory is sent as given on all four attempts.
  card.on(hex("00 B2 01 0C"), ok(tlv(hex("70"), tlv(hex("4F"), aid))), kPse);
  EXPECT_EQ(read_card_number(), FERRO_CARD_STATUS);
  EXPECT_EQ(card.sent(select_command(aid)).size(), 4u);
}

TEST_F(AppStartTest, AflEntriesAreReadInOrder) {
  // Each AFL entry is four bytes, and its first byte is the SFI times 8. Records from the second
  // byte to the third are read with P2 equal to the SFI times 8 plus 4. An entry whose first
  // record lies past its last reads nothing, trailing bytes short of a full entry are ignored, and
  // an empty AFL reads nothing.
  struct {
    const char* afl;
    std::vector<std::string> reads;
  } const cases[] = {
      {"08 01 03 00", {"00B2010C00", "00B2020C00", "00B2030C00"}},
      {"10 03 01 00", {}},
      {"08 02 02 00 10 01 01 00 FF FF", {"00B2020C00", "00B2011400"}},  // partial entry ignored
      {"", {}},
  };
  for (const auto& c : cases) {
    SetUp();
    set_afl(c.afl);
    EXPECT_EQ(read_balance(), 0) << c.afl;
    auto reads = record_reads();
    reads.erase(reads.begin());  // the directory record
    EXPECT_EQ(reads, c.reads) << c.afl;
    EXPECT_EQ(pauses().size(), c.reads.size()) << c.afl;
    card.commands.clear();
  }
}

TEST_F(AppStartTest, FailedRecordReadEndsItsEntryButNotTheOperation) {
  set_afl("08 01 03 00 10 01 01 00");
  // The transport failure on record 2 ends SFI 1 there, so record 3 is not read. SFI 2 is still
  // read, GET DATA is still sent, and the read returns 0.
  card.on(read_record(1, 2), {Answer{{}, -1}}, kAid);
  EXPECT_EQ(read_balance(), 0);
  EXPECT_THAT(record_reads(), ElementsAre("00B2010C00", "00B2010C00", "00B2020C00", "00B2011400"));
  EXPECT_EQ(card.sent(hex("80 CA 9F 36")).size(), 1u);
}

TEST_F(AppStartTest, ErrorStatusOfARecordIsNotExamined) {
  // The record ends in 6A 83 rather than a success status, yet its data is still parsed and its
  // track 2 is taken.
  card.on(read_record(1, 1), cat({tlv(hex("70"), tlv(hex("57"), kTrack2)), hex("6A 83")}), kAid);
  EXPECT_EQ(read_card_number(), 0);
  EXPECT_EQ(card_track2(), to_hex(kTrack2));
}

struct Track2Case {
  const char* name;
  Bytes record;
  bool taken;
};

class Track2Test : public AppStartTest, public ::testing::WithParamInterface<Track2Case> {};

TEST_P(Track2Test, OnlyWellFormedTrack2DataIsTaken) {
  card.on(read_record(1, 1), GetParam().record, kAid);
  // A rejected record leaves no track 2 at all, so the read returns FERRO_MISSING_DATA and
  // track2_len keeps the -1 set beforehand.
  EXPECT_EQ(read_card_number(), GetParam().taken ? 0 : FERRO_MISSING_DATA);
  EXPECT_EQ(track2_len > 0, GetParam().taken);
}

// Track 2 values of 13 and 37 bytes lie just outside the accepted lengths, and 14 and 36 lie just
// inside them.
const Bytes k13(13, 0x11), k14(14, 0x11), k36(36, 0x11), k37(37, 0x11);

// The 70 template may use the 81 or 82 long length form. A 77 template, a 57 value running past
// its template and a reply ending inside the value are not taken.
INSTANTIATE_TEST_SUITE_P(
    Records, Track2Test,
    ::testing::Values(
        Track2Case{"length_13", ok(tlv(hex("70"), tlv(hex("57"), k13))), false},
        Track2Case{"length_14", ok(tlv(hex("70"), tlv(hex("57"), k14))), true},
        Track2Case{"length_36", ok(tlv(hex("70"), tlv(hex("57"), k36))), true},
        Track2Case{"length_37", ok(tlv(hex("70"), tlv(hex("57"), k37))), false},
        Track2Case{"long_length_form", ok(cat({hex("70 81 10"), tlv(hex("57"), k14)})), true},
        Track2Case{"two_byte_length_form", ok(cat({hex("70 82 00 10"), tlv(hex("57"), k14)})),
                   true},
        Track2Case{"not_a_template", ok(cat({hex("77 10"), tlv(hex("57"), k14)})), false},
        Track2Case{"value_past_template", ok(cat({hex("70 0A"), tlv(hex("57"), k14)})), false},
        Track2Case{"template_past_reply", cat({hex("70 40"), tlv(hex("57"), k14)}), true},
        Track2Case{"cut_short", hex("70 10 57 0E 11 11"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppStartTest, PanSequenceNumberIsTheOneByteValueOf5F34) {
  // The two-byte 9F08 is skipped whole, so the 5F34 behind it gives 07.
  card.on(read_record(1, 2), ok(tlv(hex("70"), hex("9F 08 02 00 30 5F 34 01 07"))), kAid);
  ASSERT_EQ(read_balance(), 0);
  EXPECT_EQ(pboc_context.pan_seq, 0x07);
  SetUp();
  // Here 9F08 claims four bytes, which swallow the 5F34 object, so no PAN sequence number is found
  // and it stays 00.
  card.on(read_record(1, 2), ok(tlv(hex("70"), hex("9F 08 04 5F 34 01 07"))), kAid);  // a value
  ASSERT_EQ(read_balance(), 0);
  EXPECT_EQ(pboc_context.pan_seq, 0x00);
  SetUp();
  card.on(read_record(1, 2), ok(hex("70 03 5F 34 01 07")), kAid);  // its byte lies outside
  ASSERT_EQ(read_balance(), 0);
  EXPECT_EQ(pboc_context.pan_seq, 0x00);
}

TEST_F(AppStartTest, CardWithoutTrack2GivesNoCardNumberAndLeavesNoStopBehind) {
  card.on(read_record(1, 1), kRecord2, kAid);
  EXPECT_EQ(read_card_number(), FERRO_MISSING_DATA);
  EXPECT_EQ(track2_len, -1);
  EXPECT_EQ(track2, Bytes(64, 0xEE));
  EXPECT_FALSE(pboc_context.stop_after_track2);
  // The next operation reads every record.
  card.on(read_record(1, 2), kRecord1, kAid);
  card.commands.clear();
  ASSERT_EQ(read_balance(), 0);
  EXPECT_THAT(record_reads(), ElementsAre("00B2010C00", "00B2010C00", "00B2020C00", "00B2011400"));
}

struct CdolCase {
  const char* name;
  Bytes record;
  int cdol1_len;
  int cdol2_len;
};

class CdolTest : public AppStartTest, public ::testing::WithParamInterface<CdolCase> {};

TEST_P(CdolTest, CdolsArePickedByLength) {
  card.on(read_record(2, 1), GetParam().record, kAid);
  ASSERT_EQ(read_balance(), 0);
  EXPECT_EQ(pboc_context.cdol1_len, GetParam().cdol1_len);
  EXPECT_EQ(pboc_context.cdol2_len, GetParam().cdol2_len);
}

Bytes filler(std::size_t n) {
  return Bytes(n, 0x9C);
}

// CDOLs are found by tag in either order, and 8C or 8D bytes inside another object's value are
// passed over. A CDOL2 of 101 bytes (8D 65), or one running past the reply, leaves its length at
// 0; a CDOL1 claiming 27 bytes with only 20 present leaves both at 0. In the long record, 9F46
// takes 197 (C5) of the template's 253 (FD) bytes and 8C is still found after it.
INSTANTIATE_TEST_SUITE_P(
    Records, CdolTest,
    ::testing::Values(
        CdolCase{"pboc_27_with_cdol2", cdol_record(filler(27), filler(29)), 27, 29},
        CdolCase{"cdol1_26", cdol_record(filler(26), filler(29)), 26, 29},
        CdolCase{"cdol1_33", cdol_record(filler(33), filler(29)), 33, 29},
        CdolCase{"cdol1_28", cdol_record(filler(28), filler(30)), 28, 30},
        CdolCase{"cdol2_before_cdol1",
                 ok(tlv(hex("70"), cat({tlv(hex("8D"), filler(12)), tlv(hex("8C"), filler(30))}))),
                 30, 12},
        CdolCase{"tag_bytes_inside_a_value",
                 ok(tlv(hex("70"), cat({tlv(hex("9F4D"), hex("8C 1B 8D 02 9C 01")),
                                        tlv(hex("8C"), filler(31)), tlv(hex("8D"), filler(3))}))),
                 31, 3},
        CdolCase{"cdol2_over_100", ok(cat({tlv(hex("8C"), filler(27)), hex("8D 65"), filler(101)})),
                 27, 0},
        CdolCase{"cdol2_past_reply", cat({tlv(hex("8C"), filler(27)), hex("8D 10 9C")}), 27, 0},
        CdolCase{"cdol1_past_reply", cat({hex("70 1D 8C 1B"), filler(20)}), 0, 0},
        CdolCase{"in_a_long_record",
                 ok(cat({hex("70 81 FD 9F46 81 C5"), filler(197), tlv(hex("8C"), filler(27)),
                         tlv(hex("9F4F"), filler(21))})),
                 27, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  Bytes prefix;
  Answer answer;
  Bytes df;
  int result;
};

class StartFailureTest : public AppStartTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartFailureTest, StartStopsWithTheStepsCode) {
  card.on(GetParam().prefix, {GetParam().answer}, GetParam().df);
  EXPECT_EQ(read_card_number(), GetParam().result);
  EXPECT_EQ(track2_len, -1);
}

// Transport failures reach the caller as the low byte of the callback's result: -1 gives 255, -101
// gives 155 and 4 stays 4. A missing 88, 4F or 80, a short AIP or a missing 94 in format 2, and a
// failing directory or GPO status all give -1. PDOL data of 96 plus 5 bytes is 101 in all, which
// is over 100 and gives FERRO_BAD_CARD_DATA.
INSTANTIATE_TEST_SUITE_P(
    Steps, StartFailureTest,
    ::testing::Values(
        FailureCase{"every_select_status", hex("00 A4 04 00"), {hex("6A 82")}, {}, 2},
        FailureCase{"pse_transport", select_command(kPse), {{}, -1}, {}, 255},
        FailureCase{"pse_without_88", select_command(kPse), {ok(hex("6F 00"))}, {}, -1},
        FailureCase{"directory_status", hex("00 B2 01 0C"), {hex("6A 83")}, kPse, -1},
        FailureCase{"directory_transport", hex("00 B2 01 0C"), {{}, -101}, kPse, 155},
        FailureCase{"directory_without_4F", hex("00 B2 01 0C"), {ok(hex("70 00"))}, kPse, -1},
        FailureCase{"gpo_status", hex("80 A8"), {hex("69 85")}, {}, -1},
        FailureCase{"gpo_without_80", hex("80 A8"), {ok(hex("70 02 82 00"))}, {}, -1},
        FailureCase{"gpo_format2_short_aip", hex("80 A8"), {ok(hex("77 02 82 00"))}, {}, -1},
        FailureCase{"gpo_format2_without_94", hex("80 A8"), {ok(hex("77 04 82 02 7C 00"))}, {}, -1},
        FailureCase{"gpo_transport", hex("80 A8"), {{}, 4}, {}, 4},
        FailureCase{"pdol_data_over_100",
                    select_command(kAid),
                    {ok(tlv(hex("9F38"), hex("9F4E 60 9F03 05")))},
                    {},
                    FERRO_BAD_CARD_DATA}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppStartTest, OversizedPdolDataIsNeverSent) {
  card.on(select_command(kAid), ok(tlv(hex("9F38"), hex("9F4E 60 9F03 05"))));
  EXPECT_EQ(read_card_number(), FERRO_BAD_CARD_DATA);
  EXPECT_TRUE(card.sent(hex("80 A8")).empty());
}

TEST_F(AppStartTest, GetResponseFollows61xx) {
  const Bytes fci = ok(tlv(hex("6F"), tlv(hex("88"), hex("01"))));
  // 61 07 announces seven waiting bytes; the kernel fetches them with GET RESPONSE, Le 07, and
  // takes that answer as the SELECT's own.
  card.on(select_command(kPse), hex("61 07"));
  card.on(hex("00 C0 00 00 07"), fci);
  card.on(hex("80 A8"), hex("61 0C"));
  card.on(hex("00 C0 00 00 0C"), ok(tlv(hex("80"), hex("7C 00 08 01 01 00"))));
  ASSERT_EQ(read_card_number(), 0);
  // Command 1 follows the PSE SELECT; command 5 follows the GPO, which comes after the directory
  // read and the application SELECT.
  EXPECT_EQ(to_hex(card.commands[1]), "00C0000007");
  EXPECT_EQ(to_hex(card.commands[5]), "00C000000C");
  EXPECT_EQ(card_track2(), to_hex(kTrack2));
}

TEST_F(AppStartTest, SelectsGetResponseIsJudgedByItsStatusOnly) {
  card.on(select_command(kPse), hex("61 07"));
  // This GET RESPONSE's callback returns 255 and its data has no 6F template, yet the start
  // succeeds because only its status is judged.
  card.on(hex("00 C0 00 00 07"), {Answer{ok(tlv(hex("88"), hex("01"))), 255}});
  EXPECT_EQ(read_card_number(), 0);
}

TEST_F(AppStartTest, GetProcessingOptionsGetResponseFailureIsReturned) {
  card.on(hex("80 A8"), hex("61 0C"));
  card.on(hex("00 C0 00 00 0C"), {Answer{{}, -1}});
  // Unlike the SELECT case, a failed GET RESPONSE after the GPO is returned, with -1 folded to
  // 255.
  EXPECT_EQ(read_card_number(), 255);
}

TEST_F(AppStartTest, CardWithoutPdolGetsEmptyProcessingOptionsData) {
  card.on(select_command(kAid),
          ok(tlv(hex("6F"), cat({tlv(hex("84"), kAid), tlv(hex("A5"), tlv(hex("50"), kAid))}))));
  ASSERT_EQ(read_card_number(), 0);
  ASSERT_EQ(card.sent(hex("80 A8")).size(), 1u);
  // With no PDOL the GPO carries an empty 83 template: Lc 02, data 83 00 and Le 00.
  EXPECT_EQ(to_hex(card.sent(hex("80 A8")).front()),
            "80A80000028300"
            "00");
  EXPECT_EQ(card_track2(), to_hex(kTrack2));
}

TEST_F(AppStartTest, PdolEntriesTheTerminalDoesNotKnowGetZeros) {
  card.on(select_command(kAid), ok(tlv(hex("9F38"), hex("9F45 02 9F1A 02 DF60 02 9F4C 03"))));
  ASSERT_EQ(read_card_number(), 0);
  // The four PDOL entries total 9 bytes, hence Lc 0B. Only 9F1A gets a value, 0156, and the other
  // entries are zero-filled to their requested lengths.
  EXPECT_EQ(to_hex(card.sent(hex("80 A8")).front()),
            "80A800000B8309"
            "0000"
            "0156"
            "0000"
            "000000"
            "00");
}

TEST_F(AppStartTest, FormatTwoProcessingOptionsGiveAipAndAfl) {
  card.on(hex("80 A8"),
          ok(tlv(hex("77"), cat({tlv(hex("9F36"), hex("00 05")), tlv(hex("82"), hex("19 80")),
                                 tlv(hex("94"), hex("10 01 01 00 08 01 02 00"))}))));
  ASSERT_EQ(read_balance(), 0);
  EXPECT_EQ(to_hex(pboc_context.aip.data(), 2), "1980");
  // After the directory read, the AFL's order decides the reading order, so SFI 2 record 1 comes
  // before SFI 1 records 1 and 2.
  EXPECT_THAT(record_reads(), ElementsAre("00B2010C00", "00B2011400", "00B2010C00", "00B2020C00"));
  EXPECT_EQ(to_hex(pboc_context.track2.data(), pboc_context.track2_len), to_hex(kTrack2));
  EXPECT_EQ(pboc_context.cdol1_len, kCdol1.size());
}

TEST_F(AppStartTest, RecordValuesHoldingOtherTagsBytesAreNotTaken) {
  // A long-form record whose first value holds the bytes of track 2 data and a PAN sequence
  // number: the real objects stand behind it.
  const Bytes decoy = cat({hex("57 0E"), Bytes(14, 0x11), hex("5F 34 01 09"), Bytes(118, 0x30)});
  // The length 81 8A is 138 = 2 + 14 + 4 + 118, the whole decoy, so the parser must skip it as one
  // value to reach the real 57 and 5F34.
  const Bytes content =
      cat({hex("9F1F 81 8A"), decoy, tlv(hex("57"), kTrack2), tlv(hex("5F34"), hex("03"))});
  card.on(read_record(1, 1),
          ok(cat({hex("70 81"), Bytes{static_cast<std::uint8_t>(content.size())}, content})), kAid);
  ASSERT_EQ(read_balance(), 0);
  EXPECT_EQ(to_hex(pboc_context.track2.data(), pboc_context.track2_len), to_hex(kTrack2));
  EXPECT_EQ(pboc_context.pan_seq, 0x03);
}

class ProximityTest : public AppStartTest {
 protected:
  // Every test here starts with the PSE refused and a PPSE FCI whose BF0C directory lists kAid,
  // with priority 01, in a 61 entry.
  void SetUp() override {
    AppStartTest::SetUp();
    card.on(select_command(kPse), hex("6A 82"));
    const Bytes directory = tlv(hex("61"), cat({tlv(hex("4F"), kAid), tlv(hex("87"), hex("01"))}));
    card.on(select_command(text_bytes("2PAY.SYS.DDF01")),
            ok(tlv(hex("6F"), cat({tlv(hex("84"), text_bytes("2PAY.SYS.DDF01")),
                                   tlv(hex("A5"), tlv(hex("BF0C"), directory))}))));
  }
};

TEST_F(ProximityTest, CardRefusingThePaymentSystemIsAskedForTheProximityOne) {
  ASSERT_EQ(read_card_number(), 0);
  ASSERT_GE(card.commands.size(), 3u);
  EXPECT_EQ(to_hex(card.commands[1]), "00A404000E" + to_hex(text_bytes("2PAY.SYS.DDF01")));
  // The AID comes straight from the PPSE FCI, so no READ RECORD comes between the two SELECTs.
  EXPECT_EQ(to_hex(card.commands[2]), to_hex(select_command(kAid)));
  EXPECT_EQ(card_track2(), to_hex(kTrack2));
}

TEST_F(ProximityTest, CardRefusingBothEnvironmentsIsAskedForTheTerminalsAids) {
  card.on(select_command(text_bytes("2PAY.SYS.DDF01")), hex("6A 82"));
  card.on(hex("00 A4 04 00 08"), hex("6A 82"));
  EXPECT_EQ(read_card_number(), FERRO_CARD_STATUS);
  EXPECT_EQ(card.commands.size(), 6u);  // both environments, then the four PBOC applications
}

TEST_F(ProximityTest, ProximityEnvironmentWithoutApplicationFails) {
  card.on(select_command(text_bytes("2PAY.SYS.DDF01")), ok(hex("6F 03 84 01 32")));
  EXPECT_EQ(read_card_number(), FERRO_MISSING_DATA);
}

}  // namespace
}  // namespace ferro_test
