// The stand-in printer and scanner library: its simulated devices, its folder (spool, scan
// queue, call log, state) and its export table.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "RkPrinterLib.h"
#include "call_log.h"
#include "scan_queue.h"
#include "scratch_dir.h"
#include "sim_folder.h"
#include "utf.h"

namespace {

using Calls = std::vector<std::string>;

// Passes the same 4000 the control passes. A null pointer becomes nullopt, so no reading and an
// empty reading stay distinct, and the text is copied at once.
std::optional<std::u16string> scanned() {
  const char16_t* data = GetScannerData(4000);
  if (data == nullptr) return std::nullopt;
  return std::u16string(data);
}

class PrinterLib : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("RKPRINTER_DIR", dir_.c_str(), 1);
    for (const char* name :
         {"RKPRINTER_FAIL", "RKPRINTER_ENUM", "RKPRINTER_NAME", "RKPRINTER_SCANNER_PORT"})
      ::unsetenv(name);
    RkClosePrinter();  // the devices live as long as the process
    RkCloseSerialScanner();
    // The log is removed after the closes above, so their entries never show in a test's recorded
    // calls.
    std::filesystem::remove(rkprinter::call_log_file());
  }
  void TearDown() override { ::unsetenv("RKPRINTER_DIR"); }

  tarn_test::ScratchDir scratch_{"rkprinter"};
  const std::filesystem::path dir_ = scratch_.path();
};

TEST_F(PrinterLib, ThePrinterIsFoundAndOpenedByItsName) {
  EXPECT_EQ(std::u16string(RkEnumPrinter()), u"USB@RKP001");
  EXPECT_EQ(RkOpenPrinter(u"RKP001"), 1);
  EXPECT_EQ(RkOpenPrinter(u"OTHER1"), 0);
  EXPECT_EQ(RkClosePrinter(), 0) << "a failed open closes the printer that was open";
  EXPECT_EQ(RkOpenPrinter(nullptr), 0);

  ::setenv("RKPRINTER_NAME", "打印机", 1);
  // RKPRINTER_NAME changes both the enumerated name and the name that opens. The RKPRINTER_ENUM
  // set next replaces only the enumeration text, so 打印机 still opens afterwards.
  EXPECT_EQ(std::u16string(RkEnumPrinter()), u"USB@打印机");
  ::setenv("RKPRINTER_ENUM", "COM2@PRINTER-X", 1);
  EXPECT_EQ(std::u16string(RkEnumPrinter()), u"COM2@PRINTER-X");
  EXPECT_EQ(RkOpenPrinter(u"打印机"), 1);
  ::setenv("RKPRINTER_FAIL", "scanner,printer", 1);
  // RKPRINTER_FAIL holds a comma-separated list, and naming printer in it fails the open.
  EXPECT_EQ(RkOpenPrinter(u"打印机"), 0);
}

TEST_F(PrinterLib, PrintingNeedsAnOpenPrinterAndAppendsToTheSpool) {
  EXPECT_EQ(RkPrintDataA("lost", 1), 0);
  ASSERT_EQ(RkOpenPrinter(u"RKP001"), 1);
  // Mode 1 ends the text with a line end and mode 0 does not, so the three prints form the two
  // lines checked below. Null data and mode 7 fail and write nothing.
  EXPECT_EQ(RkPrintDataA("line", 1), 1);
  EXPECT_EQ(RkPrintDataA("no line end ", 0), 1);
  EXPECT_EQ(RkPrintDataA("then", 1), 1);
  EXPECT_EQ(RkPrintDataA(nullptr, 1), 0);
  EXPECT_EQ(RkPrintDataA("unknown mode", 7), 0);
  EXPECT_EQ(rkprinter::contents(rkprinter::spool_file()), "line\nno line end then\n");
}

TEST_F(PrinterLib, PageAndPageLengthAreTracked) {
  EXPECT_EQ(RkAutoPageLoad(), 0) << "no printer open";
  ASSERT_EQ(RkOpenPrinter(u"RKP001"), 1);
  EXPECT_EQ(RkSetPageLen(5.0), 1);
  // Zero, negative and NaN lengths are refused and leave the earlier 5 in place, as the state file
  // below shows.
  for (const double bad : {0.0, -1.0, std::nan("")}) EXPECT_EQ(RkSetPageLen(bad), 0) << bad;
  EXPECT_EQ(RkAutoPageLoad(), 1);
  EXPECT_EQ(rkprinter::contents(rkprinter::state_file()),
            "printer: open RKP001\npage: in\npage length: 5\nscanner: closed\nlight: off\n"
            "light duration: 0 s\n");
  EXPECT_EQ(RkAutoPageUnload(), 1);
  EXPECT_NE(rkprinter::contents(rkprinter::state_file()).find("page: out"), std::string::npos);
}

TEST_F(PrinterLib, TheScannerOpensOnItsPortOnly) {
  EXPECT_EQ(RkEnumSerialScanner(), 3);
  // The scanner opens only on the port it enumerates, 3 by default. The failed open further down
  // also closes the scanner opened on port 7.
  EXPECT_EQ(RkOpenSerialScanner(4, 9600, 8, 0, 0), 0);
  ::setenv("RKPRINTER_SCANNER_PORT", "7", 1);
  EXPECT_EQ(RkEnumSerialScanner(), 7);
  EXPECT_EQ(RkOpenSerialScanner(7, 9600, 8, 0, 0), 1);
  ::setenv("RKPRINTER_SCANNER_PORT", "seven", 1);
  EXPECT_EQ(RkEnumSerialScanner(), 3) << "a port that is not a number leaves the default";
  ::setenv("RKPRINTER_FAIL", "scanner", 1);
  EXPECT_EQ(RkOpenSerialScanner(3, 9600, 8, 0, 0), 0);
  EXPECT_EQ(RkTurnOnEnhancedScanner(), 0) << "the failed open closed the scanner";
}

TEST_F(PrinterLib, ScansTakeQueuedReadingsInOrderWhileTheLightIsOn) {
  ASSERT_TRUE(rkprinter::queue_reading("first"));
  ASSERT_TRUE(rkprinter::queue_reading("第二"));
  ASSERT_TRUE(rkprinter::queue_reading(""));
  // A reading with a line break is refused, since each line of the queue is one reading.
  EXPECT_FALSE(rkprinter::queue_reading("two\nlines"));
  EXPECT_EQ(scanned(), std::nullopt) << "scanner closed";
  ASSERT_EQ(RkOpenSerialScanner(3, 9600, 8, 0, 0), 1);
  EXPECT_EQ(scanned(), std::nullopt) << "light off";
  EXPECT_EQ(SetEnhancedScannerLightDuration(3), 1);
  // A light duration of 0 is refused, while 3 was accepted.
  EXPECT_EQ(SetEnhancedScannerLightDuration(0), 0);
  ASSERT_EQ(RkTurnOnEnhancedScanner(), 1);
  // Readings come back in the order queued, the empty one included, and then the queue is
  // exhausted.
  EXPECT_EQ(scanned(), u"first");
  EXPECT_EQ(scanned(), u"第二");
  EXPECT_EQ(scanned(), u"");
  EXPECT_EQ(scanned(), std::nullopt) << "nothing left";
  EXPECT_EQ(RkClearScanCache(), 1);
  EXPECT_EQ(RkTurnOffEnhancedScanner(), 1);
  EXPECT_EQ(RkCloseSerialScanner(), 1);
  // A second close returns 0 because the scanner is already closed.
  EXPECT_EQ(RkCloseSerialScanner(), 0);
}

TEST_F(PrinterLib, AReadingWrittenByHandMayEndInCrLf) {
  // A CRLF line end is trimmed, and a last line without any line end is still a reading.
  ASSERT_TRUE(rkprinter::append_to(rkprinter::scan_queue_file(), "typed\r\nlast"));
  ASSERT_EQ(RkOpenSerialScanner(3, 9600, 8, 0, 0), 1);
  ASSERT_EQ(RkTurnOnEnhancedScanner(), 1);
  EXPECT_EQ(scanned(), u"typed");
  EXPECT_EQ(scanned(), u"last");
  EXPECT_EQ(scanned(), std::nullopt);
}

TEST_F(PrinterLib, EveryCallIsLoggedInOrderWithArgumentsAndResult) {
  RkOpenPrinter(u"RKP001");
  RkPrintDataA("a \"quoted\" \\ line\n\t\x01", 1);
  RkPrintDataA(nullptr, 1);
  RkSetPageLen(2.5);
  RkOpenSerialScanner(3, 115200, 7, 2, 1);
  GetScannerData(10);
  RkClosePrinter();
  // The log quotes strings with C-style escapes, writes null for a null pointer and puts the
  // result after =. GetScannerData gives null because the light was never turned on.
  EXPECT_EQ(rkprinter::recorded_calls(),
            (Calls{"RkOpenPrinter(\"RKP001\") = 1",
                   "RkPrintDataA(\"a \\\"quoted\\\" \\\\ line\\n\\t\\x01\", 1) = 1",
                   "RkPrintDataA(null, 1) = 0", "RkSetPageLen(2.5) = 1",
                   "RkOpenSerialScanner(3, 115200, 7, 2, 1) = 1", "GetScannerData(10) = null",
                   "RkClosePrinter() = 1"}));
}

// Names in the folder that lead elsewhere are never written through, nor read.
TEST_F(PrinterLib, SymlinksInTheFolderAreNotFollowed) {
  // The victim lies beside the scratch folder, outside it, so any change to it proves a link was
  // followed.
  const auto victim = dir_.string() + "-victim";
  std::ofstream(victim) << "precious";
  const std::filesystem::path state_being_written = rkprinter::state_file().string() + ".new";
  for (const auto& file : {rkprinter::spool_file(), rkprinter::call_log_file(),
                           rkprinter::scan_queue_file(), state_being_written})
    std::filesystem::create_symlink(victim, file);
  // The open still succeeds although the call log is a link. The print into the linked spool
  // fails, and the linked queue yields no reading.
  ASSERT_EQ(RkOpenPrinter(u"RKP001"), 1);
  EXPECT_EQ(RkPrintDataA("x", 1), 0);
  ASSERT_EQ(RkOpenSerialScanner(3, 9600, 8, 0, 0), 1);
  ASSERT_EQ(RkTurnOnEnhancedScanner(), 1);
  EXPECT_EQ(scanned(), std::nullopt);
  EXPECT_EQ(rkprinter::contents(victim), "precious");
  std::filesystem::remove(victim);
}

// Without HOME the folder is "rkprinter-<uid>" in the temporary folder. It is used only when it
// is this user's own folder that nobody else may write to; otherwise the devices do not open and
// nothing is written anywhere.
class PrinterLibFolder : public PrinterLib {
 protected:
  void SetUp() override {
    PrinterLib::SetUp();
    ::unsetenv("RKPRINTER_DIR");
    // HOME is saved for TearDown to restore. TMPDIR is pointed into the scratch folder so the
    // fallback folder lands there, and folder_ names it with the effective uid.
    if (const char* home = std::getenv("HOME")) home_ = home;
    ::unsetenv("HOME");
    ::setenv("TMPDIR", dir_.c_str(), 1);
    folder_ = dir_ / ("rkprinter-" + std::to_string(::geteuid()));
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    if (home_) ::setenv("HOME", home_->c_str(), 1);
    PrinterLib::TearDown();
  }

  std::optional<std::string> home_;
  std::filesystem::path folder_;
};

TEST_F(PrinterLibFolder, WithoutHomeIsAPrivateFolderInTheTemporaryFolder) {
  EXPECT_EQ(rkprinter::current_settings().folder, folder_);
  EXPECT_EQ(RkOpenPrinter(u"RKP001"), 1);
  // The first open creates the folder with owner-only permissions, and the call log records only
  // that call.
  EXPECT_EQ(std::filesystem::status(folder_).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(rkprinter::recorded_calls(), Calls{"RkOpenPrinter(\"RKP001\") = 1"});
}

TEST_F(PrinterLibFolder, FolderPreparedByAnotherIsRefused) {
  const auto elsewhere = dir_ / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  std::filesystem::permissions(elsewhere, std::filesystem::perms::owner_all);
  const auto shared = [&] {
    std::filesystem::create_directory(folder_);
    std::filesystem::permissions(folder_, std::filesystem::perms::all);
  };
  const auto symlink = [&] { std::filesystem::create_directory_symlink(elsewhere, folder_); };
  const auto foreign = [&] {
    // The new folder copies elsewhere's owner-only attributes, and when running as root it is
    // handed to a uid other than root's.
    std::filesystem::create_directory(folder_, elsewhere);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
    }
  };
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"writable by others", shared}, {"symlink", symlink}, {"another user's", foreign}};
  for (const auto& [name, prepare] : cases) {
    if (std::string(name) == "another user's" && ::geteuid() != 0) continue;  // needs root
    SCOPED_TRACE(name);
    prepare();
    EXPECT_EQ(RkOpenPrinter(u"RKP001"), 0);
    EXPECT_EQ(RkOpenSerialScanner(3, 9600, 8, 0, 0), 0);
    EXPECT_FALSE(rkprinter::queue_reading("r"));
    // Nothing may be written through the link or into the refused folder. is_empty on the link
    // would look into elsewhere, which is why the folder itself is checked only when it is real.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    if (!std::filesystem::is_symlink(folder_)) {
      EXPECT_TRUE(std::filesystem::is_empty(folder_));
    }
    // remove_all removes a symlink itself, not its target, so each case starts with no folder.
    std::filesystem::remove_all(folder_);
  }
}

TEST(PrinterLibText, MalformedTextBecomesReplacementCharacters) {
  EXPECT_EQ(rkprinter::to_utf16("a\xC3\xA9\xF0\x9F\x98\x80"), u"aé\U0001F600");
  // Each bad sequence becomes one U+FFFD: the lone FF, the C3 cut short by '(', the encoded
  // surrogate ED A0 80 and the overlong E0 80 80. Unpaired UTF-16 surrogates become EF BF BD.
  EXPECT_EQ(rkprinter::to_utf16("\xFF\xC3(\xED\xA0\x80\xE0\x80\x80"), u"\uFFFD\uFFFD(\uFFFD\uFFFD");
  EXPECT_EQ(rkprinter::to_utf8(u"é\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(rkprinter::to_utf8(std::u16string{0xD800, u'x', 0xDC00}), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

// Keeps the last space-separated word of each non-blank line, so a bare name in the export list
// and an nm line of address, type and name both give the name. A line with no space is kept whole,
// since npos plus one is 0. Lines over 511 characters would be split by fgets.
std::set<std::string> lines(std::FILE* in) {
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, in)) {
    std::string name(line);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    if (!name.empty()) names.insert(name.substr(name.rfind(' ') + 1));
  }
  return names;
}

TEST(PrinterLibExports, ExactlyTheFifteenFunctions) {
  std::FILE* list = std::fopen(RKPRINTERLIB_EXPORTS, "r");
  ASSERT_NE(list, nullptr);
  const auto expected = lines(list);
  std::fclose(list);
  std::FILE* pipe = ::popen("nm -D --defined-only " RKPRINTERLIB_PATH, "r");
  ASSERT_NE(pipe, nullptr);
  const auto exported = lines(pipe);
  ::pclose(pipe);
  EXPECT_EQ(expected.size(), 15u);
  // Set equality fails on any missing or extra export, and the count check guards the list file
  // itself.
  EXPECT_EQ(exported, expected);
}

}  // namespace
