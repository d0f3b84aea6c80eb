// Card files of memory cards, Mifare cards and ISO 15693 tags: the shipped ones, factory
// defaults, and clear errors for what a file gets wrong.
#include <gtest/gtest.h>

#include <variant>

#include "bad_card_file.h"
#include "readersim/card.h"

namespace readersim_test {
namespace {

using readersim::load_card;

// Every shipped memory-card file loads a memory chip. Mifare and tag files get memory of their
// full size: 1024, 4096 and 64 bytes, and 28 blocks of 4 bytes for the tag.
TEST(MemoryCardFile, ShippedCardsLoadWithTheirChips) {
  const auto dir = readersim::cards_dir();
  for (const char* file :
       {"sle4442_card.json", "sle4428_card.json", "at24c02_card.json", "at45db041_card.json",
        "at88sc102_card.json", "at88sc1604_card.json", "at88sc1608_card.json"})
    EXPECT_TRUE(load_card(dir / file).memory) << file;
  EXPECT_EQ(load_card(dir / "mifare_s50_card.json").mifare->memory.size(), 1024u);
  EXPECT_EQ(load_card(dir / "mifare_s70_card.json").mifare->memory.size(), 4096u);
  EXPECT_EQ(load_card(dir / "mifare_ul_card.json").mifare->memory.size(), 64u);
  EXPECT_EQ(load_card(dir / "iso15693_tag.json").iso15693->memory.size(), 28u * 4);
}

// What a file leaves out takes factory values: memory erased to FF, a PSC of FF FF FF with 3
// attempts, and all 32 writable flags set. Data keys name offsets, hex allowed, so 01 02 land at
// 0x10 and 0x11.
TEST(MemoryCardFile, ChipsLeaveTheFactoryErasedWithTransportPasswords) {
  const readersim::Card card =
      readersim::parse_card(R"({"memory": {"chip": "SLE4442", "data": {"0x10": "01 02"}}})");
  const auto& chip = std::get<readersim::Sle4442Chip>(card.memory->chip);
  EXPECT_EQ(chip.memory.size(), 256u);
  EXPECT_EQ(chip.memory[0x0F], 0xFF);
  EXPECT_EQ(chip.memory[0x10], 0x01);
  EXPECT_EQ(chip.memory[0x11], 0x02);
  EXPECT_EQ(chip.psc.value, readersim::Bytes({0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(chip.psc.attempts, 3);
  EXPECT_EQ(chip.writable, readersim::Bytes(32, 1));

  // A chip given no data still gets memory of its full size, 2048 bytes for AT24C16.
  const auto at24 = readersim::parse_card(R"({"memory": {"chip": "AT24C16"}})");
  EXPECT_EQ(std::get<readersim::At24cChip>(at24.memory->chip).memory.size(), 2048u);
  const auto s50 = readersim::parse_card(R"({"mifare": {"type": "S50", "uid": "01020304"}})");
  // Bytes 48 to 63 are block 3, the trailer of sector 0, laid out as six key bytes, four access
  // bytes and six more key bytes.
  const readersim::Bytes trailer(s50.mifare->memory.begin() + 48, s50.mifare->memory.begin() + 64);
  EXPECT_EQ(trailer, readersim::Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x80, 0x69,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Byte 4 follows the four UID bytes and holds their XOR: 01 ^ 02 = 03, ^ 03 = 00, ^ 04 = 04.
  EXPECT_EQ(s50.mifare->memory[4], 0x01 ^ 0x02 ^ 0x03 ^ 0x04);
}

// Each case pairs card JSON with text the refusal must contain. Wrapping numbers must be refused,
// not reduced. 0x10000000000000000 is 2^64. Block 0x1000000000000001 times 16 bytes is 2^64 + 16,
// which wraps to block 1. Page 0x4000000000000003 times 4 is 2^64 + 12, page 3. The two long
// decimals are 2^64 - 1 and 2^64 + 1. DataTooLong puts 2 bytes at 127 in a 128-byte chip, and
// StartPastTheChip refuses offset 128 even with no data.
INSTANTIATE_TEST_SUITE_P(
    MemoryCards, BadCardFile,
    ::testing::Values(
        BadCard{"NoChip", R"({"memory": {}})", "with a \"chip\""},
        BadCard{"UnknownChip", R"({"memory": {"chip": "SLE5542"}})", "is none of"},
        BadCard{"UnknownKey", R"({"memory": {"chip": "SLE4442", "pin": "FFFFFF"}})",
                "unknown key \"pin\""},
        BadCard{"KeyOfAnotherChip", R"({"memory": {"chip": "AT24C02", "psc": "FFFFFF"}})",
                "unknown key \"psc\""},
        BadCard{"NotHex", R"({"memory": {"chip": "SLE4442", "data": "12G4"}})", "is not hex"},
        BadCard{"DataTooLong", R"({"memory": {"chip": "AT24C01", "data": {"127": "0102"}}})",
                "does not fit the chip's 128 bytes"},
        BadCard{"BadStart", R"({"memory": {"chip": "AT24C01", "data": {"x1": "01"}}})",
                "\"x1\" is not a number"},
        BadCard{"StartPastTheChip", R"({"memory": {"chip": "AT24C01", "data": {"128": ""}}})",
                "\"memory\".data: \"128\" is not a number from 0 to 127"},
        BadCard{"StartPastSixtyFourBits",
                R"({"memory": {"chip": "AT24C01", "data": {"0x10000000000000000": "01"}}})",
                "\"0x10000000000000000\" is not a number from 0 to 127"},
        BadCard{"ShortPsc", R"({"memory": {"chip": "SLE4442", "psc": "FFFF"}})",
                "psc must hold 3 bytes"},
        BadCard{"TooManyAttempts", R"({"memory": {"chip": "SLE4442", "attempts": 4}})",
                "attempts must be a number from 0 to 3"},
        BadCard{"ProtectedOutside", R"({"memory": {"chip": "SLE4442", "protected": [32]}})",
                "protected holds numbers from 0 to 31"},
        BadCard{"PasswordCount", R"({"memory": {"chip": "AT88SC1604", "passwords": ["FFFF"]}})",
                "array of 5 passwords"},
        BadCard{"MifareType", R"({"mifare": {"type": "S60", "uid": "01020304"}})",
                "\"S50\", \"S70\" or \"UL\""},
        BadCard{"MifareTypeNotText", R"({"mifare": {"type": {"S50": 1}}})",
                "\"S50\", \"S70\" or \"UL\""},
        BadCard{"MifareUid", R"({"mifare": {"type": "UL", "uid": "01020304"}})",
                "uid must hold 7 bytes"},
        BadCard{"AccessBits",
                R"({"mifare": {"type": "S50", "uid": "01020304",
                    "blocks": {"3": "FFFFFFFFFFFF FFFFFF69 FFFFFFFFFFFF"}}})",
                "access bits of sector 0"},
        BadCard{"BlockWrappingToBlockOne",
                R"({"mifare": {"type": "S50", "uid": "01020304",
                    "blocks": {"0x1000000000000001": "00112233445566778899AABBCCDDEEFF"}}})",
                "\"mifare\".blocks: \"0x1000000000000001\" is not a number from 0 to 63"},
        BadCard{"PageWrappingToPageThree",
                R"({"mifare": {"type": "UL", "uid": "04112233445566",
                    "pages": {"0x4000000000000003": "01020304"}}})",
                "\"mifare\".pages: \"0x4000000000000003\" is not a number from 0 to 15"},
        BadCard{"UltraLightUidPages",
                R"({"mifare": {"type": "UL", "uid": "04112233445566", "pages": {"0": "00"}}})",
                "pages start at page 3"},
        BadCard{"TagUid", R"({"iso15693": {"uid": "0004010012345678"}})", "uid must start with E0"},
        BadCard{"TagBlocks", R"({"iso15693": {"uid": "E004010012345678", "blocks": 0}})",
                "blocks must be a number from 1 to 256"},
        BadCard{"TagLocks",
                R"({"iso15693": {"uid": "E004010012345678", "blocks": 4, "locked_blocks": [4]}})",
                "locked_blocks holds numbers from 0 to 3"},
        BadCard{"TagLockWrapping",
                R"({"iso15693": {"uid": "E004010012345678", "blocks": 4,
                    "locked_blocks": [18446744073709551615]}})",
                "locked_blocks holds numbers from 0 to 3"},
        BadCard{"TagAfiWrapping",
                R"({"iso15693": {"uid": "E004010012345678", "afi": 18446744073709551617}})",
                "afi must be a number from 0 to 255"}));

}  // namespace
}  // namespace readersim_test
