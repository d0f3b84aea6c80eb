// The card methods inside the test process: the arguments they give the card-reader library and
// what they make of its answers, through the recording double.
#include "card_methods_fixture.h"

namespace {

using namespace corvi_test;

// Each case constructs its own double, which resets the shared log, so calls() holds only that
// case's calls. TARN_OK maps to '0' and TARN_E_ENTRY to '5'. Both a library error and a raw '4'
// map to 0x00.
TEST_F(CardMethods, EnterCardWaitsThirtySecondsForACardAndMapsTheEntryResult) {
  const struct {
    int enter_result;
    std::uint8_t status;
  } cases[] = {{TARN_OK, '0'}, {TARN_E_ENTRY, '5'}, {TARN_E_REPLY, 0x00}, {'4', 0x00}};
  for (const auto& c : cases) {
    corvi_test::CardLibraryDouble library;
    library.script({.position = '5', .enter_result = c.enter_result});
    EXPECT_EQ(status("EnterCard"), c.status) << c.enter_result;
    EXPECT_EQ(library.calls(), kEntrySequence);
  }
}

// EnterCard is not called unless the position is '5'. Position '0' gives '2'; any other position
// and a failed query give '3'.
TEST_F(CardMethods, EnterCardTakesNoCardUnlessTheReaderIsEmpty) {
  const struct {
    int position_result;
    unsigned char position;
    std::uint8_t status;
  } cases[] = {{TARN_OK, '0', '2'},
               {TARN_OK, '1', '3'},
               {TARN_OK, '3', '3'},
               {TARN_OK, 'X', '3'},
               // the reader could not be asked: the position is unknown, no card is taken in
               {TARN_E_NOACK, '5', '3'}};
  for (const auto& c : cases) {
    corvi_test::CardLibraryDouble library;
    library.script({.position_result = c.position_result, .position = c.position});
    EXPECT_EQ(status("EnterCard"), c.status) << c.position;
    EXPECT_EQ(library.calls(), (Calls{"CommOpen(COM3)", "CheckCardPosition", "CommClose"}));
  }
}

// The status is the low byte of the library's result: errors show as values such as 0x92, and a
// raw '3' passes through unchanged. Every case expects MoveCard(0x34).
TEST_F(CardMethods, MoveCardEjectsAndReportsTheLowByteOfTheResult) {
  const struct {
    int move_result;
    std::uint8_t status;
  } cases[] = {{TARN_OK, '0'},     {TARN_E_REPLY, 0xFF},  {TARN_E_NOACK, 0x92},
               {TARN_E_NAK, 0xF5}, {TARN_E_HEADER, 0xFC}, {'3', '3'}};
  for (const auto& c : cases) {
    corvi_test::CardLibraryDouble library;
    library.script({.move_result = c.move_result});
    EXPECT_EQ(status("MoveCard"), c.status) << c.move_result;
    EXPECT_EQ(library.calls(), (Calls{"CommOpen(COM3)", "MoveCard(0x34)", "CommClose"}));
  }
}

// When CommOpen fails, each method returns at once and the log holds three opens and no close.
TEST_F(CardMethods, APortThatDoesNotOpenIsNotClosed) {
  library_.script({.port_opens = false});
  EXPECT_EQ(status("EnterCard"), '1');
  EXPECT_EQ(status("MoveCard"), '1');
  EXPECT_EQ(stripe(), std::nullopt);
  EXPECT_EQ(library_.calls(), Calls(3, "CommOpen(COM3)"));
}

TEST_F(CardMethods, WithoutAPortNameTheLibraryIsNotCalled) {
  std::vector<Variant> names;
  // Names the methods reject: a null BSTR, an empty one, one with an embedded null and one with a
  // lone surrogate.
  names.push_back(Variant::adopt(nullptr));
  names.push_back(text_variant(u""));
  names.push_back(text_variant(std::u16string_view(u"COM1\0COM3", 9)));  // would open COM1
  names.push_back(text_variant(u"COM\xD800"));  // no charset holds a lone surrogate
  for (const Variant& name : names) {
    // call() takes its argument by move, so each method gets a fresh copy of the name.
    Variant copy;
    ASSERT_EQ(copy.copy_from(name), tarn::platform::automation::S_OK);
    EXPECT_EQ(call("EnterCard", std::move(copy)).ui1(), '1');
    ASSERT_EQ(copy.copy_from(name), tarn::platform::automation::S_OK);
    EXPECT_EQ(call("MoveCard", std::move(copy)).ui1(), '1');
    ASSERT_EQ(copy.copy_from(name), tarn::platform::automation::S_OK);
    EXPECT_EQ(call("ReadMagcard", std::move(copy)).bstr(), nullptr);
  }
  EXPECT_EQ(library_.calls(), Calls{});
}

TEST_F(CardMethods, ReadMagcardReportsNoCardWithoutReading) {
  // Scripted position '5' counts as no card: the text comes back without ReadMagcardDecode.
  library_.script({.position = '5'});
  EXPECT_EQ(stripe(), u"无卡");
  EXPECT_EQ(library_.calls(), (Calls{"CommOpen(COM3)", "CheckCardPosition", "CommClose"}));
}

// Built from std::string so that embedded zero bytes, as in the 27-byte case, are kept.
std::vector<unsigned char> stripe_bytes(std::string text) {
  return {text.begin(), text.end()};
}

// The first two bytes are dropped and at most 19 follow: "ab1234" with count 6 gives "1234", a
// count of 2 or 1 gives "", and 0 or below gives the null string. Each byte becomes one UTF-16
// unit (0xFF gives U+00FF). Counts of 492 and 5000 both give 19 characters.
TEST_F(CardMethods, ReadMagcardReturnsUpTo19CharactersAfterTheFirstTwoBytes) {
  const std::string digits = "6212340000000000012345678";  // 25 digits
  std::vector<unsigned char> long_stripe(492, '7');
  long_stripe[0] = 0x65;
  const struct {
    const char* what;
    std::vector<unsigned char> bytes;
    int count;
    std::optional<std::u16string> expected;
  } cases[] = {
      {"27 bytes", stripe_bytes("\x65" + std::string(1, '\0') + digits), 27,
       u"6212340000000000012"},
      {"short track", stripe_bytes("ab1234"), 6, u"1234"},
      {"two bytes", stripe_bytes("ab"), 2, u""},
      {"one byte", stripe_bytes("a"), 1, u""},
      {"nothing read", {}, 0, std::nullopt},
      {"negative count", stripe_bytes("ab1234"), -5, std::nullopt},
      {"every byte value",
       {0x65, 0x00, 0x00, 0x80, 0xFF, '='},
       6,
       std::u16string{0x0000, 0x0080, 0x00FF, u'='}},
      {"the largest read", long_stripe, 492, std::u16string(19, u'7')},
      {"a count past the buffer", long_stripe, 5000, std::u16string(19, u'7')},
  };
  for (const auto& c : cases) {
    corvi_test::CardLibraryDouble library;
    // Position '1' lets the method go on to the read.
    library.script({.position = '1', .read_count = c.count, .stripe = c.bytes});
    EXPECT_EQ(stripe(), c.expected) << c.what;
    EXPECT_EQ(library.calls(), (Calls{"CommOpen(COM3)", "CheckCardPosition",
                                      "ReadMagcardDecode(0x31)", "CommClose"}))
        << c.what;
  }
}

// A failed position query does not stop the read: "ab12" with count 4 gives "12".
TEST_F(CardMethods, ReadMagcardTriesTheReadWhenThePositionIsUnknown) {
  library_.script(
      {.position_result = TARN_E_REPLY, .read_count = 4, .stripe = stripe_bytes("ab12")});
  EXPECT_EQ(stripe(), u"12");
  EXPECT_EQ(library_.calls()[2], "ReadMagcardDecode(0x31)");
}

}  // namespace
