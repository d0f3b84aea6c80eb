// The driver's parts on their own: DEVICENAME parsing, contactless ATRs, the result table.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "Tarn_DLL.h"
#include "contactless_atr.h"
#include "device_name.h"
#include "hex_bytes.h"
#include "result_table.h"

namespace tarn_ifd {
namespace {

using test_support::hex;

// A port may be followed by ":rate" and ":sams=N". A colon with no number after it stays part of
// the port. An empty port, a zero rate, an overflowing rate, and sams above 8 are all rejected.
TEST(DeviceName, TakesAPortAndAnOptionalRate) {
  struct Case {
    const char* text;
    std::optional<DeviceName> expected;
  };
  const Case cases[] = {
      {"/dev/ttyS0", DeviceName{"/dev/ttyS0", 0}},
      {"/dev/ttyUSB0:115200", DeviceName{"/dev/ttyUSB0", 115200}},
      {"COM2:57600", DeviceName{"COM2", 57600}},
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.0-port0",
       DeviceName{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.0-port0", 0}},
      {"/dev/ttyS0:", DeviceName{"/dev/ttyS0:", 0}},
      {"", std::nullopt},
      {":9600", std::nullopt},
      {"/dev/ttyS0:0", std::nullopt},
      {"/dev/ttyS0:99999999999", std::nullopt},
      {"/dev/ttyUSB0:9600:sams=8", DeviceName{"/dev/ttyUSB0", 9600, 8}},
      {"COM1:sams=0", DeviceName{"COM1", 0, 0}},
      {"/dev/ttyS0:9600:sams=9", std::nullopt},
      {"/dev/ttyS0:sams=12", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_device_name(c.text);
    // ASSERT ends the test on a mismatch, so the expected value is read only when both sides hold
    // one.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->port, c.expected->port) << c.text;
    EXPECT_EQ(parsed->baud, c.expected->baud) << c.text;
    EXPECT_EQ(parsed->sams, c.expected->sams) << c.text;
  }
}

// A file that exists under the whole text is taken as the port before the text is split at colons,
// so its rate stays 0.
TEST(DeviceName, AnExistingFileIsThePortColonsAndAll) {
  const std::string path = testing::TempDir() + "reader:9600";
  { std::ofstream{path}; }
  EXPECT_EQ(parse_device_name(path)->port, path);
  EXPECT_EQ(parse_device_name(path)->baud, 0u);
  std::remove(path.c_str());
}

TEST(DeviceName, ChannelNIsComN) {
  EXPECT_EQ(channel_device(1)->port, "COM1");
  EXPECT_FALSE(channel_device(0));
}

// The ATR is 3B, T0 = 80 | count, 80, 01, the historical bytes, then the XOR check byte. With no
// historical bytes, 80^80^01 gives 01. In "05 70 11 22 33", TA, TB and TC take all the bytes after
// T0.
TEST(ContactlessAtr, TypeAKeepsTheHistoricalBytesOfTheAts) {
  // TL 0D, T0 78 (TA TB TC present), TA TB TC, then 8 historical bytes.
  EXPECT_EQ(atr_from_ats(hex("0D 78 80 70 02 00 73 C8 40 12 00 90 00")),
            hex("3B 88 80 01 00 73 C8 40 12 00 90 00 70"));
  EXPECT_EQ(atr_from_ats(hex("01")), hex("3B 80 80 01 01"));  // TL alone: no historical bytes
  EXPECT_EQ(atr_from_ats(hex("05 70 11 22 33")), hex("3B 80 80 01 01"));
  EXPECT_TRUE(atr_from_ats(hex("0D 78 80")).empty());  // shorter than its TL
  EXPECT_TRUE(atr_from_ats({}).empty());
  // At most 15 historical bytes fit T0.
  const auto long_ats = test_support::cat(hex("14 00"), std::vector<std::uint8_t>(18, 0x41));
  // TL 14 with T0 00 leaves 18 historical bytes; only 15 are kept, so 4 + 15 + 1 = 20 bytes.
  EXPECT_EQ(atr_from_ats(long_ats).size(), 4u + 15 + 1);
}

// The ATQB must begin 50 and hold 12 bytes. The bytes 11 22 33 44 are dropped, and the four
// application bytes, three protocol bytes and 00 make the 8 historical bytes.
TEST(ContactlessAtr, TypeBTakesApplicationDataAndProtocolInfo) {
  EXPECT_EQ(atr_from_atqb(hex("50 11 22 33 44 A1 A2 A3 A4 81 91 E1")),
            hex("3B 88 80 01 A1 A2 A3 A4 81 91 E1 00 FC"));
  EXPECT_TRUE(atr_from_atqb(hex("51 11 22 33 44 A1 A2 A3 A4 81 91 E1")).empty());
  EXPECT_TRUE(atr_from_atqb(hex("50 11 22")).empty());
}

// NOACK, REPLY and NOPORT mark the link lost, while NAK and ENTRY do not. Character results give
// card or protocol codes. Unknown values become a communication error with the link kept.
TEST(ResultTable, LinkFailuresReaderErrorsAndTheRest) {
  struct Case {
    int result;
    RESPONSECODE code;
    bool lost;
  };
  const Case cases[] = {
      {TARN_OK, IFD_SUCCESS, false},
      {TARN_E_NOACK, IFD_RESPONSE_TIMEOUT, true},
      {TARN_E_REPLY, IFD_COMMUNICATION_ERROR, true},
      {TARN_E_NAK, IFD_COMMUNICATION_ERROR, false},
      {TARN_E_ENTRY, IFD_RESPONSE_TIMEOUT, false},
      {TARN_E_NOPORT, IFD_COMMUNICATION_ERROR, true},
      {'3', IFD_ICC_NOT_PRESENT, false},
      {'7', IFD_ICC_NOT_PRESENT, false},
      {'9', IFD_PROTOCOL_NOT_SUPPORTED, false},
      {'0', IFD_NOT_SUPPORTED, false},
      {0xEE, IFD_COMMUNICATION_ERROR, false},
      {-9999, IFD_COMMUNICATION_ERROR, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_of(c.result).code, c.code) << c.result;
    EXPECT_EQ(outcome_of(c.result).link_lost, c.lost) << c.result;
  }
}

}  // namespace
}  // namespace tarn_ifd
