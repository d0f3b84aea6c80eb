// Cards without a payment system directory: the terminal's list of AIDs, selected in turn, and
// the list an integrator gives in a file.
#include <gmock/gmock.h>

#include "aid_list_selection.h"
#include "kernel_fixture.h"
#include "terminal_aids.h"

namespace ferro_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace pboc_card;

// Tests application selection from the terminal's AID list for a card without a payment system
// directory, and the parsing of such a list from a file. The fixture loads the directory-less card
// in SetUp; each test scripts the card's answers with card.on and checks the SELECT commands that
// card.sent recorded. Selection runs either inside the card-number read, after both directories
// are refused, or alone through select_from_aid_list. Parse errors must name the path and the
// line.
const Bytes kCredit = hex("A0 00 00 03 33 01 01 02");

// A success FCI holding the DF name under 84 and a label under 50 inside A5; tag 87 is added only
// when the priority is not empty.
Bytes fci(const Bytes& df_name, const Bytes& priority = {}) {
  Bytes proprietary = tlv(hex("50"), text_bytes("PBOC"));
  if (!priority.empty()) proprietary = cat({proprietary, tlv(hex("87"), priority)});
  return ok(tlv(hex("6F"), cat({tlv(hex("84"), df_name), tlv(hex("A5"), proprietary)})));
}

// The FCI of an application the card has blocked.
Bytes blocked(const Bytes& df_name) {
  // Ends in status 62 83, which the selection must treat as a blocked application.
  return cat({tlv(hex("6F"), tlv(hex("84"), df_name)), hex("62 83")});
}

Bytes select_next(const Bytes& name) {
  Bytes command = select_command(name);
  // Setting P2 to 02 asks the card for the next occurrence of a partly matching name.
  command[3] = 0x02;
  return command;
}

class AidListTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    load_without_directory(card);
  }
  // Selection alone, over a list; the name it yields in hex.
  int select(const ferro::TerminalAids& list, std::string& chosen) {
    std::array<std::uint8_t, 100> aid{};
    int aid_len = 0;
    const int result = ferro::select_from_aid_list(list, aid, aid_len);
    // Only aid_len bytes are read back, so a length left at 0 gives an empty string.
    chosen = to_hex(aid.data(), static_cast<std::size_t>(aid_len));
    return result;
  }
  std::vector<std::string> selects() const {
    std::vector<std::string> sent;
    for (const Bytes& command : card.sent(hex("00 A4 04"))) sent.push_back(to_hex(command));
    return sent;
  }
};

TEST_F(AidListTest, CardWithoutDirectoryIsFoundByItsAidAndPays) {
  Bytes track2(64);
  int track2_len = 0;
  ASSERT_EQ(pboc_readiccardNum(&track2_len, track2.data()), 0);
  EXPECT_EQ(to_hex(track2.data(), track2_len), to_hex(kTrack2));
  // The four built-in AIDs share this header; once the PSE and PPSE are refused they are tried in
  // list order, and then the chosen one is selected again.
  const std::string pbocs = "00A4040008A0000003330101";
  EXPECT_THAT(selects(), ElementsAre(to_hex(select_command(text_bytes("1PAY.SYS.DDF01"))),
                                     to_hex(select_command(text_bytes("2PAY.SYS.DDF01"))),
                                     pbocs + "01", pbocs + "02", pbocs + "03", pbocs + "06",
                                     pbocs + "01"));  // the final selection
  Bytes icc(256);
  int icc_len = 0;
  const Bytes amount = hex("00 00 00 00 01 00");
  EXPECT_EQ(pboc_genarqc(amount.data(), 0, icc.data(), &icc_len), 0);
}

TEST_F(AidListTest, LongerNamesAreFollowedByNextOccurrenceAndTheHighestPriorityWins) {
  const Bytes first = cat({kCredit, hex("01")});
  const Bytes second = cat({kCredit, hex("02")});
  card.on(select_command(kCredit), fci(first, hex("02")));
  // The priorities are 02 and then 01, and 6A 82 ends the occurrences; 01 ranks higher, so the
  // later name wins.
  card.on(select_next(kCredit), {Answer{fci(second, hex("01"))}, Answer{hex("6A 82")}});
  std::string chosen;
  ASSERT_EQ(select(ferro::TerminalAids{}, chosen), 0);
  EXPECT_EQ(chosen, to_hex(second));
  // Two next-occurrence SELECTs: one finds the second name and one gets 6A 82.
  EXPECT_EQ(card.sent(select_next(kCredit)).size(), 2u);
  EXPECT_EQ(card.sent(select_next(kAid)).size(), 0u);  // an exact match has no other occurrence
}

struct SelectionCase {
  const char* name;
  const char* list;     // the terminal's list as a file gives it
  Bytes select_answer;  // the card's answer to SELECT of the credit AID (others: 6A 82)
  int result;
  std::size_t selects;  // SELECT commands sent in all
};

class SelectionTest : public AidListTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, AnswersAreJudgedAsATerminalDoes) {
  // Any other SELECT by name is refused with 6A 82.
  card.on(hex("00 A4 04"), hex("6A 82"));
  card.on(select_command(kCredit), GetParam().select_answer);
  card.on(select_next(kCredit), GetParam().select_answer);
  const auto list = ferro::TerminalAids::parse(GetParam().list, "list");
  ASSERT_TRUE(list.ok()) << list.error();
  std::string chosen;
  EXPECT_EQ(select(list, chosen), GetParam().result);
  EXPECT_EQ(selects().size(), GetParam().selects);
}

// 6A 81 ends selection after one SELECT even though a second entry is listed. A longer name
// against an exact entry, or another AID's name, is no candidate, but stepping goes on until 16
// SELECTs; a name repeated forever is cut there too and is still chosen.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionTest,
    ::testing::Values(SelectionCase{"BlockedCardEndsTheSelection",
                                    "A000000333010102\nA000000333010101\n", hex("6A 81"),
                                    FERRO_CARD_STATUS, 1},
                      SelectionCase{"BlockedApplicationIsNoCandidate", "A000000333010102\n",
                                    blocked(kCredit), FERRO_CARD_STATUS, 1},
                      SelectionCase{"ExactEntryTakesNoLongerName", "A000000333010102 exact\n",
                                    fci(cat({kCredit, hex("01")})), FERRO_CARD_STATUS, 16},
                      SelectionCase{"OtherNameIsNoCandidate", "A000000333010102\n", fci(kAid),
                                    FERRO_CARD_STATUS, 16},
                      SelectionCase{"EndlessOccurrencesAreCut", "A000000333010102\n",
                                    fci(cat({kCredit, hex("01")})), 0, 16}),
    [](const auto& info) { return std::string(info.param.name); });

struct ListCase {
  const char* name;
  const char* text;
  const char* error;  // nullptr: accepted
};

class ListFileTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListFileTest, IsCheckedStrictly) {
  const auto list = ferro::TerminalAids::parse(GetParam().text, "/etc/aids");
  if (GetParam().error == nullptr) {
    EXPECT_TRUE(list.ok()) << list.error();
  } else {
    EXPECT_FALSE(list.ok());
    EXPECT_THAT(list.error(), HasSubstr(GetParam().error));
    // A refused file keeps none of the AIDs read before the faulty line.
    EXPECT_TRUE(list.aids().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ListFileTest,
    ::testing::Values(
        ListCase{"CommentsBlanksSpacesAndExact",
                 "# terminal AIDs\n\n  A0 00 00 03 33 01 01 01\r\nA000000333010102 exact\n",
                 nullptr},
        ListCase{"OddDigits", "A00000033301010\n", "/etc/aids line 1: \"A00000033301010\""},
        ListCase{"NotHex", "A0000003330101G1\n", "line 1"},
        ListCase{"TooShort", "# x\nA000000333\nA0000003\n", "/etc/aids line 3: an AID has 5 to 16"},
        ListCase{"TooLong", "A00000033301010102030405060708090A\n", "line 1"},
        ListCase{"UnknownWord", "A000000333010101 partial-ish\n", "line 1"},
        ListCase{"ExactAlone", "exact\n", "line 1: an AID has 5 to 16"},
        ListCase{"Twice", "A000000333010101\na0 00 00 03 33 01 01 01\n",
                 "line 2: the AID is listed twice"},
        ListCase{"Empty", "# nothing\n\n", "/etc/aids: lists no AID"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListFile, MoreThanThirtyTwoAidsAreRefused) {
  std::string text;
  for (int i = 0; i < 33; ++i)
    text += "A0000003330101" + to_hex({static_cast<std::uint8_t>(i)}) + "\n";
  const auto list = ferro::TerminalAids::parse(text, "f");
  EXPECT_THAT(list.error(), HasSubstr("line 33: more than 32 AIDs"));
}

TEST(ListFile, BuiltInListHoldsThePbocApplicationsWithPartialMatching) {
  const ferro::TerminalAids list;
  std::vector<std::string> names;
  for (const auto& aid : list.aids()) {
    names.push_back(to_hex(Bytes(aid.name().begin(), aid.name().end())));
    EXPECT_TRUE(aid.partial);
  }
  EXPECT_THAT(names, ElementsAre("A000000333010101", "A000000333010102", "A000000333010103",
                                 "A000000333010106"));
}

}  // namespace
}  // namespace ferro_test
