// Every export refuses a null buffer with the argument error before a byte reaches the line, and
// a null handle is reported before a null buffer. One row per export (the fuzzer's table), each
// of its buffers made null in turn.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "export_table.h"
#include "wire_fixture.h"

namespace tarn_test {
namespace {

// Arguments under which every export sends its frame: "1" first (warm-reset parameter, password
// selector, addressed ISO 15693 mode, a short APDU or identity), then 5 for addresses and counts.
constexpr std::uint8_t kArguments[] = {0, 0, 0, '1', 0, 0, 0, 5, 0, 0, 0, 5};

const Bytes kPositionRequest = frame_then_enq({0x02, 0x00, 0x02, 0x31, 0x30, 0x03, 0x02});

// Exports that do not refuse a null handle themselves: the version text ignores its handle and
// the PBOC operations meet a null handle only when the kernel powers the card.
const std::set<std::string> kHandleNotChecked = {
    "Tarn_GetSysVerion",     "Tarn_PBOCGet55FieldData",    "Tarn_CPUTypeAPBOCGet55FieldData",
    "Tarn_ReadICCardNum",    "Tarn_CPUTypeAReadICCardNum", "Tarn_GetTradeRecord",
    "Tarn_ElectronicBalance"};

// How many buffers the export's call hands over (counted on a null handle: nothing is sent).
std::size_t buffers_of(const fuzz::ExportRow& row) {
  fuzz::ExportCall call(nullptr, kArguments);
  row.call(call);
  return call.buffers();
}

int call_with_null(const fuzz::ExportRow& row, void* port, std::size_t buffer) {
  fuzz::ExportCall call(port, kArguments);
  call.make_null(buffer);
  return row.call(call);
}

using NullArgument = WireTest;

TEST_F(NullArgument, EveryBufferOfEveryExportIsRefusedWithNothingSent) {
  ASSERT_EQ(fuzz::export_table().size(), 163u);
  sent();
  std::size_t cases = 0;
  for (const fuzz::ExportRow& row : fuzz::export_table()) {
    for (std::size_t k = 0; k < buffers_of(row); ++k, ++cases) {
      EXPECT_EQ(call_with_null(row, port_, k), TARN_E_ARGUMENT) << row.name << ", buffer " << k;
      // The next command's frame is the first thing on the line.
      unsigned char position = 0;
      EXPECT_EQ(Tarn_CheckCardPosition(port_, &position), TARN_OK) << row.name;
      EXPECT_EQ(sent(), kPositionRequest) << row.name << ", buffer " << k;
    }
  }
  EXPECT_GT(cases, 150u);
}

TEST_F(NullArgument, NullHandleIsReportedBeforeANullBuffer) {
  for (const fuzz::ExportRow& row : fuzz::export_table()) {
    const int expected = kHandleNotChecked.count(row.name) ? TARN_E_ARGUMENT : TARN_E_NOPORT;
    for (std::size_t k = 0; k < buffers_of(row); ++k)
      EXPECT_EQ(call_with_null(row, nullptr, k), expected) << row.name << ", buffer " << k;
  }
  EXPECT_EQ(Tarn_CommOpen(nullptr), nullptr);
  EXPECT_EQ(Tarn_CommOpenWithBaud(nullptr, 9600), nullptr);
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace tarn_test
