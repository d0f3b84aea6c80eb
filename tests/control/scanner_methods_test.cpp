// The scanner methods against the stand-in library: the exact call sequences, what they make of
// the reading, and the message boxes when a device cannot be opened.
#include <stdlib.h>

#include "call_log.h"
#include "corvi_fixture.h"
#include "scan_queue.h"
#include "sim_folder.h"

namespace {

using Calls = std::vector<std::string>;
using Box = corvi_test::RecordingSite::Box;

const Box kScannerFailed{"打开扫描枪失败", "Corvi", tarn::platform::framework::MB_OK};
const Box kPrinterFailed{"打开打印机失败", "Corvi", tarn::platform::framework::MB_OK};

const Calls kPrinterOpen{"RkEnumPrinter() = \"USB@RKP001\"", "RkOpenPrinter(\"RKP001\") = 1"};
const Calls kScannerOpen{"RkEnumSerialScanner() = 3", "RkOpenSerialScanner(3, 9600, 8, 0, 0) = 1"};
const Calls kShutdown{"RkClearScanCache() = 1", "RkTurnOffEnhancedScanner() = 1",
                      "RkCloseSerialScanner() = 1"};

// Concatenates the parts in the order given.
Calls joined(std::initializer_list<Calls> parts) {
  Calls all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class ScannerMethods : public corvi_test::CorviFixture {
 protected:
  void SetUp() override {
    CorviFixture::SetUp();
    create_control();
  }
};

TEST_F(ScannerMethods, TurnOnScannerReadsOnceAndShutsDown) {
  ASSERT_TRUE(rkprinter::queue_reading("XABC123"));
  // The reading's first character is dropped, so XABC123 gives ABC123.
  EXPECT_EQ(text(call("TurnOnScanner")), u"ABC123");
  // After the single read, the scanner is cleared, turned off and closed, and the printer is not
  // touched.
  EXPECT_EQ(rkprinter::recorded_calls(),
            joined({kScannerOpen,
                    {"SetEnhancedScannerLightDuration(3) = 1", "RkTurnOnEnhancedScanner() = 1",
                     "GetScannerData(4000) = \"XABC123\""},
                    kShutdown}));
  EXPECT_TRUE(site_.boxes.empty());
}

TEST_F(ScannerMethods, ShortOrMissingReadingsGiveAnEmptyString) {
  const struct {
    std::optional<std::string> queued;
    const char* answer;
  } cases[] = {{"X", "\"X\""}, {"", "\"\""}, {std::nullopt, "null"}};
  for (const auto& c : cases) {
    std::filesystem::remove(rkprinter::call_log_file());
    if (c.queued) {
      ASSERT_TRUE(rkprinter::queue_reading(*c.queued));
    }
    // A one-character reading, an empty one and no reading at all each yield an empty but non-null
    // string; dropping the X leaves nothing.
    const tarn::platform::automation::Variant result = call("TurnOnScanner");
    ASSERT_NE(result.bstr(), nullptr) << c.answer;
    EXPECT_EQ(text(result), u"") << c.answer;
    const Calls calls = rkprinter::recorded_calls();
    // Index 4 is the read, after enumerate, open, light duration and turn on, and the shutdown
    // follows in every case.
    EXPECT_EQ(calls.at(4), std::string("GetScannerData(4000) = ") + c.answer);
    EXPECT_EQ(Calls(calls.begin() + 5, calls.end()), kShutdown) << c.answer;
  }
}

TEST_F(ScannerMethods, TurnOnScannerStopsWhenTheScannerDoesNotOpen) {
  ::setenv("RKPRINTER_FAIL", "scanner", 1);
  const tarn::platform::automation::Variant result = call("TurnOnScanner");
  ASSERT_NE(result.bstr(), nullptr);
  EXPECT_EQ(text(result), u"");
  EXPECT_EQ(site_.boxes, std::vector<Box>{kScannerFailed});
  // The method stops at the failed open, with no light, read or shutdown calls, and still returns
  // an empty non-null string.
  EXPECT_EQ(rkprinter::recorded_calls(),
            (Calls{"RkEnumSerialScanner() = 3", "RkOpenSerialScanner(3, 9600, 8, 0, 0) = 0"}));
}

TEST_F(ScannerMethods, AutoTurnOnScannerScansAroundAPageMovement) {
  ASSERT_TRUE(rkprinter::queue_reading("]DOC-42"));
  EXPECT_EQ(text(call("AutoTurnOnScanner")), u"DOC-42");
  // The page is unloaded before the scanner opens and loaded again after the light is on and
  // before the read. The printer closes last, after the scanner shuts down.
  EXPECT_EQ(rkprinter::recorded_calls(),
            joined({kPrinterOpen,
                    {"RkAutoPageUnload() = 1"},
                    kScannerOpen,
                    {"SetEnhancedScannerLightDuration(3) = 1", "RkTurnOnEnhancedScanner() = 1",
                     "RkAutoPageLoad() = 1", "GetScannerData(4000) = \"]DOC-42\""},
                    kShutdown,
                    {"RkClosePrinter() = 1"}}));
  EXPECT_TRUE(site_.boxes.empty());
}

TEST_F(ScannerMethods, AutoTurnOnScannerStopsWhenThePrinterDoesNotOpen) {
  ::setenv("RKPRINTER_FAIL", "printer", 1);
  EXPECT_EQ(text(call("AutoTurnOnScanner")), u"");
  EXPECT_EQ(site_.boxes, std::vector<Box>{kPrinterFailed});
  // A failed printer open stops the method before the scanner is touched.
  EXPECT_EQ(rkprinter::recorded_calls(),
            (Calls{"RkEnumPrinter() = \"USB@RKP001\"", "RkOpenPrinter(\"RKP001\") = 0"}));
}

TEST_F(ScannerMethods, AutoTurnOnScannerLeavesThePrinterOpenWhenTheScannerDoesNotOpen) {
  ::setenv("RKPRINTER_FAIL", "scanner", 1);
  EXPECT_EQ(text(call("AutoTurnOnScanner")), u"");
  EXPECT_EQ(site_.boxes, std::vector<Box>{kScannerFailed});
  // After a failed scanner open, the printer is not closed, which the state file confirms.
  EXPECT_EQ(rkprinter::recorded_calls(),
            joined({kPrinterOpen,
                    {"RkAutoPageUnload() = 1", "RkEnumSerialScanner() = 3",
                     "RkOpenSerialScanner(3, 9600, 8, 0, 0) = 0"}}));
  EXPECT_NE(rkprinter::contents(rkprinter::state_file()).find("printer: open RKP001"),
            std::string::npos);
}

}  // namespace
