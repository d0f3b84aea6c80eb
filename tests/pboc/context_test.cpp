// Tag search, terminal data for data-object lists, and the unpredictable number.
#include <gmock/gmock.h>

#include <array>
#include <set>
#include <string>

#include "kernel_fixture.h"

namespace ferro_test {
namespace {

using ferro::pboc_context;

// One search for find_tag: the data in hex, the tag as an unsigned number (a two-byte tag as
// 0x9F38), the expected result (0 found, -1 not) and the expected value in hex; name becomes the
// test's suffix.
struct TagCase {
  const char* name;
  const char* data;
  unsigned tag;
  int result;
  const char* value;
};

class FindTagTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(FindTagTest, WalksTheDataObjectsForTheFirstThatFits) {
  const TagCase& c = GetParam();
  const Bytes data = hex(c.data);
  std::array<std::uint8_t, 8> value{};
  // The value buffer holds eight bytes, so a longer value is passed over (see the last case), and
  // -5 is a sentinel that a failed search must leave as it is.
  int value_len = -5;
  EXPECT_EQ(ferro::find_tag(data, c.tag, value, value_len), c.result);
  if (c.result == 0) {
    EXPECT_EQ(to_hex(value.data(), value_len), to_hex(hex(c.value)));
  } else {
    EXPECT_EQ(value_len, -5);
  }
}

// In never_at_a_length_byte, 9F 4F is a two-byte tag with length 02, so the 4F inside it is no tag
// and the walk reaches 4F 01 AA. In nested_templates the 4F inside 61 comes before the one after
// the 70 template, so AA is found. Names must be unique and made of letters, digits and
// underscores for the generator below.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindTagTest,
    ::testing::Values(
        TagCase{"never_inside_another_value", "9F 10 03 4F 01 AA 4F 01 BB 90 00", 0x4F, 0, "BB"},
        TagCase{"never_at_a_length_byte", "9F 4F 02 11 22 4F 01 AA", 0x4F, 0, "AA"},
        TagCase{"only_inside_a_value", "9F 10 03 4F 01 AA 90 00", 0x4F, -1, ""},
        TagCase{"tag_ff_never", "FF 01 AA", 0xFF, -1, ""},
        TagCase{"tag_0_never", "00 01 AA", 0x00, -1, ""},
        TagCase{"tag_ffff_never", "FF FF 01 AA", 0xFFFF, -1, ""},
        TagCase{"value_past_end_ends_the_walk", "4F 05 AA 4F 01 BB", 0x4F, -1, ""},
        TagCase{"value_past_end_only", "4F 05 AA BB", 0x4F, -1, ""},
        TagCase{"length_byte_missing", "90 00 4F", 0x4F, -1, ""},
        TagCase{"empty_value", "4F 00 90 00", 0x4F, 0, ""},
        TagCase{"two_byte_tag_in_templates", "6F 07 A5 05 9F 38 02 01 02", 0x9F38, 0, "01 02"},
        TagCase{"two_byte_tag_cut", "9F 38", 0x9F38, -1, ""},
        TagCase{"one_byte_tag_is_not_half_of_two", "9F 38 01 AA", 0x38, -1, ""},
        TagCase{"three_byte_tag_skipped", "DF 81 01 02 4F 4F 4F 01 AA", 0x4F, 0, "AA"},
        TagCase{"long_form_81", "70 81 03 4F 01 AA", 0x4F, 0, "AA"},
        TagCase{"long_form_82", "70 82 00 03 4F 01 AA 90 00", 0x4F, 0, "AA"},
        TagCase{"long_form_cut", "88 81", 0x88, -1, ""},
        TagCase{"long_form_value_cut", "88 81 01", 0x88, -1, ""},
        TagCase{"long_form_of_three_bytes_refused", "88 83 00 00 01 AA", 0x88, -1, ""},
        TagCase{"indefinite_length_refused", "70 80 4F 01 AA 00 00", 0x4F, -1, ""},
        TagCase{"template_found_itself", "77 06 82 02 7C 00 94 00", 0x77, 0, "82 02 7C 00 94 00"},
        TagCase{"nested_templates", "70 08 61 06 4F 01 AA 50 01 42 4F 01 BB", 0x4F, 0, "AA"},
        TagCase{"template_cut_still_searched", "70 20 5A 01 12 4F 01 AA", 0x4F, 0, "AA"},
        TagCase{"padding_between_objects", "00 00 FF 4F 01 AA", 0x4F, 0, "AA"},
        TagCase{"value_larger_than_buffer_skipped", "4F 09 00 00 00 00 00 00 00 00 00 4F 01 BB",
                0x4F, 0, "BB"}),
    [](const auto& info) { return std::string(info.param.name); });

class DolTest : public KernelTest {
 protected:
  // Fills the output with 0xEE and out_len with -1 so stale bytes would show, keeps
  // build_dol_data's verdict in fits, and returns the first out_len bytes as hex; the refusal test
  // expects that to be empty.
  std::string dol_data(const char* dol, std::size_t capacity = 1024) {
    std::vector<std::uint8_t> out(capacity, 0xEE);
    int out_len = -1;
    fits = ferro::build_dol_data(hex(dol), out, out_len);
    return to_hex(out.data(), out_len);
  }
  bool fits = false;
};

// The nine entries ask for 4+6+6+2+5+2+3+1+4 = 33 bytes, which is 66 hex digits; the 9A date comes
// from the fixture's clock.
TEST_F(DolTest, ThePbocPdolGivesThirtyThreeBytes) {
  pboc_context.amount = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
  pboc_context.trans_type = 0x60;
  pboc_context.unpredictable_number = {0x01, 0x02, 0x03, 0x04};
  const std::string data =
      dol_data("9F66 04 9F02 06 9F03 06 9F1A 02 95 05 5F2A 02 9A 03 9C 01 9F37 04");
  EXPECT_EQ(data, to_hex(hex("54 00 00 00  00 00 00 00 01 00  00 00 00 00 00 00  01 56 "
                             "80 00 04 E8 00  01 56  21 03 04  60  01 02 03 04")));
  EXPECT_EQ(data.size(), 66u);
  // Building the data also stores in the context the date it used.
  EXPECT_EQ(to_hex(pboc_context.txn_date.data(), 3), "210304");
}

TEST_F(DolTest, EveryEntryGetsTheLengthItLists) {
  pboc_context.amount = {0x00, 0x00, 0x00, 0x12, 0x34, 0x56};
  pboc_context.unpredictable_number = {0x0A, 0x0B, 0x0C, 0x0D};
  pboc_context.trans_type = 0x31;
  // Tags the terminal does not know: zero bytes, and the entries after them keep their places.
  EXPECT_EQ(dol_data("9F45 02"), "0000");
  // 9F45, 9F4C, 9F34 and 9B give 2+8+3+2 = 15 zero bytes, then 9C gives the type 31.
  EXPECT_EQ(dol_data("9F45 02 9F4C 08 9F34 03 9B 02 9C 01"), "00000000000000000000000000000031");
  // 9C at five bytes is padded like a number: 31 becomes 0000000031.
  EXPECT_EQ(dol_data("9F45 02 9C 05 9F"),
            "0000"
            "0000000031");  // a cut entry is dropped
  // Numeric values: right-justified with leading zeros, or cut from the left.
  EXPECT_EQ(dol_data("9F1A 03 5F2A 01 9C 02"),
            "000156"
            "56"
            "0031");
  // A zero-length entry adds nothing, and at four bytes the amount 000000123456 keeps its
  // rightmost 00123456.
  EXPECT_EQ(dol_data("9F02 00 9F02 04 9F02 08"),
            ""
            "00123456"
            "0000000000123456");
  // Date 210304 and time 100503 follow the same rule: at two bytes 9A keeps 0304 and 9F21 keeps
  // 0503.
  EXPECT_EQ(dol_data("9A 02 9A 04 9F21 02"),
            "0304"
            "00210304"
            "0503");
  // Other values: cut or zero-filled on the right.
  EXPECT_EQ(dol_data("95 02 95 06"),
            "8000"
            "800004E80000");
  EXPECT_EQ(dol_data("9F37 02 9F37 06"),
            "0A0B"
            "0A0B0C0D0000");
  EXPECT_EQ(dol_data("9F66 00 9F66 01 9F66 03"),
            ""
            "54"
            "540000");
  // 9F03 gives zeros here as it does in field 55, and the unknown 9F4E gives zeros.
  EXPECT_EQ(dol_data("9F03 02 9F4E 03"),
            "0000"
            "000000");
  // Each entry keeps its own listed length: DF60 at zero adds nothing, and the unknown 9F7A and
  // DF69 give zeros.
  EXPECT_EQ(dol_data("9F33 01 9F7A 04 DF60 00 DF69 02 8A 01"),
            "20"
            "00000000"
            ""
            "0000"
            "30");
  EXPECT_EQ(dol_data("9F21 03"), "100503");  // time without a date before it
}

// layout records each entry's tag and offset: 9F45 takes bytes 0 and 1, so 95 starts at 2. value()
// returns the slice only when the asked length matches the listed 5, so asking for 4 gives an
// empty span.
TEST_F(DolTest, LayoutTellsWhereEachEntryWent) {
  ferro::DolLayout layout;
  std::array<std::uint8_t, 64> out{};
  int out_len = 0;
  ASSERT_TRUE(ferro::build_dol_data(hex("9F45 02 95 05 9F02 06"), out, out_len, &layout));
  ASSERT_EQ(layout.count, 3);
  EXPECT_EQ(layout.entries[1].tag, 0x95u);
  EXPECT_EQ(layout.entries[1].offset, 2);
  EXPECT_EQ(to_hex(Bytes(layout.value(std::span(out).first(out_len), 0x95, 5).begin(),
                         layout.value(std::span(out).first(out_len), 0x95, 5).end())),
            "800004E800");
  EXPECT_TRUE(layout.value(std::span(out).first(out_len), 0x95, 4).empty());
}

TEST_F(DolTest, TimeFollowsTheClockReadingOfTheDateBeforeIt) {
  // second is static because the clock is a lambda without captures; it is reset here because it
  // persists across repeated runs. Each clock reading returns the next second.
  static int second = 0;
  second = 0;
  ferro::set_environment({[] { return ferro::LocalTime{2021, 12, 31, 23, 59, second++}; },
                          [](std::span<std::uint8_t>) {}, [](int) {}});
  // The date read at second 0 lends its reading to the time after it, so both show 23:59:00. In
  // the second call the time has no date before it and takes its own reading at second 1.
  EXPECT_EQ(dol_data("9A 03 9F21 03"),
            "211231"
            "235900");
  EXPECT_EQ(dol_data("9F21 03 9A 03"),
            "235901"
            "211231");
}

TEST_F(DolTest, DataThatWouldNotFitTheBufferIsRefused) {
  // 9F4E at 0x60 is 96 bytes; with 9F03 at 5 that makes 101, one over the 100-byte buffer, so
  // nothing is returned. With 4 it is exactly 100 bytes, which is 200 hex digits.
  EXPECT_EQ(dol_data("9F4E 60 9F03 05", 100), "");
  EXPECT_FALSE(fits);
  EXPECT_EQ(dol_data("9F4E 60 9F03 04", 100).size(), 200u);
  EXPECT_TRUE(fits);
}

using UnpredictableNumberTest = KernelTest;

// With the system's random source in place of the fixture's fixed number, eight field 55s in a
// row (a few milliseconds on the test card) carry eight different numbers that use whole bytes
// (32 random bytes all below 0x10 would come once in 2^128 runs). The PDOL of each is served
// before the draw, so its 9F37 is the number of the operation before (zeros for the first).
TEST_F(UnpredictableNumberTest, EachFieldFiftyFiveDrawsAFreshWholeByteNumber) {
  // Copies the current environment and replaces only random_bytes, so the fixture's clock and the
  // other parts stay in place.
  ferro::Environment env = ferro::environment();
  env.random_bytes = ferro::system_environment().random_bytes;
  ferro::set_environment(env);
  std::set<std::string> numbers;
  bool high_nibble_used = false;
  for (int i = 0; i < 8; ++i) {
    // Read before the call, because this operation's GPO carries the number left by the operation
    // before it.
    const std::string previous = to_hex(pboc_context.unpredictable_number.data(), 4);
    unsigned char pan_seq = 0;
    unsigned char track2[64];
    int track2_len = 0;
    unsigned char field55[200];
    int field55_len = 0;
    ASSERT_EQ(pboc_get55data(0x00, hex("00 00 00 00 01 00").data(), &pan_seq, track2, &track2_len,
                             field55, &field55_len),
              0);
    // The GPO ends with the 4-byte 9F37 value and then the Le byte, so the number sits from size-5
    // to size-1.
    const Bytes gpo = card.sent(hex("80 A8")).back();  // PDOL data ends with 9F37, then Le
    EXPECT_EQ(to_hex(gpo.data() + gpo.size() - 5, 4), previous) << "PDOL of operation " << i;
    const auto& number = pboc_context.unpredictable_number;
    EXPECT_NE(to_hex(field55, field55_len).find("9F3704" + to_hex(number.data(), number.size())),
              std::string::npos)
        << "field 55 carries the number drawn";
    numbers.insert(to_hex(number.data(), number.size()));
    // Any byte above 0x0F shows that the draw fills whole bytes and not just low nibbles.
    for (const std::uint8_t byte : number) high_nibble_used = high_nibble_used || byte > 0x0F;
  }
  EXPECT_EQ(numbers.size(), 8u);
  EXPECT_TRUE(high_nibble_used);
}

TEST(GetTagValueTest, DoesNothing) {
  // Returns 0 whatever arguments are passed.
  EXPECT_EQ(pboc_gettagvalue(1, 2, 3), 0);
}

}  // namespace
}  // namespace ferro_test
