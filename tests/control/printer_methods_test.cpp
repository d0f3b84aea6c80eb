// The printer methods against the stand-in printer library: the calls they make, in order and
// with their arguments, the printer name they derive, the message box and their results.
#include <stdlib.h>

#include <fstream>

#include "call_log.h"
#include "corvi_fixture.h"
#include "sim_folder.h"

namespace {

using Calls = std::vector<std::string>;
using Box = corvi_test::RecordingSite::Box;

const Box kPrinterFailed{"打开打印机失败", "Corvi", tarn::platform::framework::MB_OK};

class PrinterMethods : public corvi_test::CorviFixture {
 protected:
  void SetUp() override {
    CorviFixture::SetUp();
    // Every test here starts from a registered, created control with the recording site attached.
    create_control();
  }
};

TEST_F(PrinterMethods, PrintDataOpensThePrinterAndPrintsInTheLocalesCharset) {
  EXPECT_EQ(call("PrintData", text_arg(u"收据 No. 1")).ui1(), 1);
  // PrintData enumerates, opens by the derived name, sets a page length of 5.0 and prints in mode
  // 1. Its result of 1 comes from the open.
  EXPECT_EQ(rkprinter::recorded_calls(),
            (Calls{"RkEnumPrinter() = \"USB@RKP001\"", "RkOpenPrinter(\"RKP001\") = 1",
                   "RkSetPageLen(5.0) = 1", "RkPrintDataA(\"收据 No. 1\", 1) = 1"}));
  // Mode 1 adds the line end after the text.
  EXPECT_EQ(rkprinter::contents(rkprinter::spool_file()), "收据 No. 1\n");
  EXPECT_TRUE(site_.boxes.empty());
}

TEST_F(PrinterMethods, ThePrinterNameIsSixCharactersAfterTheFirstAt) {
  const struct {
    const char* enumeration;
    const char* name;
  } cases[] = {{"USB@ABCDEFGH", "ABCDEF"},
               {"XYZ", "XYZ"},
               {"LPT@RKP", "RKP"},
               {"A@B@CDEFGH", "B@CDEF"},
               {"@", ""},
               {"NONAME123", "NONAME"},
               {"串口@打印机名称甲乙", "打印机名称甲"}};
  // The name is the text after the first @, or the whole text when there is none, cut to six
  // characters. For example, A@B@CDEFGH gives B@CDEF, and @ gives an empty name. Each open returns
  // 0 because only the configured name opens.
  for (const auto& c : cases) {
    ::setenv("RKPRINTER_ENUM", c.enumeration, 1);
    // Clearing the log makes index 1 this call's open, after RkEnumPrinter at index 0.
    std::filesystem::remove(rkprinter::call_log_file());
    call("AutoPageLoad");
    EXPECT_EQ(rkprinter::recorded_calls().at(1),
              "RkOpenPrinter(\"" + std::string(c.name) + "\") = 0")
        << c.enumeration;
  }
}

TEST_F(PrinterMethods, AFailedOpenIsShownAndThePrintIsStillAttempted) {
  ::setenv("RKPRINTER_FAIL", "printer", 1);
  EXPECT_EQ(call("PrintData", text_arg(u"text")).ui1(), 0);
  EXPECT_EQ(site_.boxes, std::vector<Box>{kPrinterFailed});
  // SetPageLen still succeeds with the printer closed; only the print itself returns 0.
  EXPECT_EQ(rkprinter::recorded_calls(),
            (Calls{"RkEnumPrinter() = \"USB@RKP001\"", "RkOpenPrinter(\"RKP001\") = 0",
                   "RkSetPageLen(5.0) = 1", "RkPrintDataA(\"text\", 1) = 0"}));
}

TEST_F(PrinterMethods, PrintDataReportsTheOpenNotThePrint) {
  std::filesystem::create_directories(rkprinter::spool_file());  // the spool cannot be written
  // PrintData still returns 1 because its result is the open's, while the log shows that the print
  // failed.
  EXPECT_EQ(call("PrintData", text_arg(u"text")).ui1(), 1);
  EXPECT_EQ(rkprinter::recorded_calls().back(), "RkPrintDataA(\"text\", 1) = 0");
}

TEST_F(PrinterMethods, ANullOrUnconvertibleTextIsPrintedAsNull) {
  std::vector<tarn::platform::automation::Variant> null_text(1);
  null_text[0] = tarn::platform::automation::Variant::adopt(nullptr);
  call("PrintData", std::move(null_text));
  call("PrintData", text_arg(u"\xD800"));  // a lone surrogate has no 8-bit form
  const Calls calls = rkprinter::recorded_calls();
  // Each PrintData makes four calls, so the two prints sit at indices 3 and 7. Both arrive as null
  // and fail.
  EXPECT_EQ(calls[3], "RkPrintDataA(null, 1) = 0");
  EXPECT_EQ(calls[7], "RkPrintDataA(null, 1) = 0");
}

TEST_F(PrinterMethods, PageMethodsReturnTheLibrarysResultAlsoAfterAFailedOpen) {
  const struct {
    const char* method;
    const char* failing;
    std::uint32_t result;
  } cases[] = {{"AutoPageLoad", "", 1},
               {"AutoPageUnload", "", 1},
               {"AutoPageLoad", "printer", 0},
               {"AutoPageUnload", "printer", 0}};
  // An empty RKPRINTER_FAIL fails nothing, while printer makes the open fail.
  for (const auto& c : cases) {
    ::setenv("RKPRINTER_FAIL", c.failing, 1);
    std::filesystem::remove(rkprinter::call_log_file());
    // Boxes are cleared per case, so the count below covers only this call: one box exactly when
    // the open failed.
    site_.boxes.clear();
    EXPECT_EQ(call(c.method).ui4(), c.result) << c.method << " " << c.failing;
    const Calls calls = rkprinter::recorded_calls();
    ASSERT_EQ(calls.size(), 3u);
    // The page call comes third, after enumerate and open, and the method returns its result
    // unchanged.
    EXPECT_EQ(calls[2], std::string("Rk") + c.method + "() = " + std::to_string(c.result));
    EXPECT_EQ(site_.boxes.size(), c.result == 0 ? 1u : 0u);
  }
}

}  // namespace
