// The diagnostic log on the virtual reader: what each level writes, where it goes, and the file
// it refuses. Result-code texts for the tools.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "Ferro.h"
#include "result_text.h"
#include "wire_fixture.h"

namespace tarn_test {
namespace {

using ::testing::HasSubstr;

// A missing file makes the stream fail, so getline stops at once and the result is empty; the
// "off" level relies on this to count zero lines without a separate existence check.
std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// The log's variables for one test, and a port opened after they were set.
class LogTest : public ::testing::Test {
 protected:
  // Clearing the three variables keeps a value from the outer environment or an earlier test from
  // choosing the level; TARN_DRIVE_D is pointed at the scratch directory for every test.
  void SetUp() override {
    log_ = dir_ / "tarn.log";
    for (const char* name : {"TARN_LOG", "TARN_LOG_FILE", "TARN_TRACE"}) ::unsetenv(name);
    ::setenv("TARN_DRIVE_D", dir_.c_str(), 1);
  }
  // port_ is null when a test already closed its port through std::exchange, so nothing is closed
  // twice.
  void TearDown() override {
    if (port_) Tarn_CommClose(port_);
    for (const char* name : {"TARN_LOG", "TARN_LOG_FILE", "TARN_TRACE"}) ::unsetenv(name);
  }

  // A null level leaves TARN_LOG unset, which the trace test needs; all variables are set before
  // Tarn_CommOpen, since the port is opened after them. A failed ASSERT_NE returns only from this
  // helper, not from the test.
  void open(const char* level, const std::filesystem::path& file) {
    if (level) ::setenv("TARN_LOG", level, 1);
    ::setenv("TARN_LOG_FILE", file.c_str(), 1);
    port_ = Tarn_CommOpen(reader_.slave_path().c_str());
    ASSERT_NE(port_, nullptr);
  }

  // A command that succeeds, then one the reader refuses with NAK.
  void succeed_then_fail() {
    // Exactly one error results: the first check returns TARN_OK and writes no error line, and the
    // injected NAK makes only the second one fail.
    unsigned char position = 0;
    EXPECT_EQ(Tarn_CheckCardPosition(port_, &position), TARN_OK);
    reader_.inject(readersim::Fault::Nak);
    EXPECT_EQ(Tarn_CheckCardPosition(port_, &position), TARN_E_NAK);
  }

  readersim::VirtualReader reader_;
  tarn_test::ScratchDir scratch_{"tarn-diag"};
  // Refers into scratch_, so it must stay declared after scratch_, which is constructed first.
  const std::filesystem::path& dir_ = scratch_.path();
  std::filesystem::path log_;
  void* port_ = nullptr;
};

// Expected numbers of error, info and frame lines for one TARN_LOG value.
struct LevelCase {
  const char* level;
  std::size_t errors, infos, frames;
};

class LogLevels : public LogTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LogLevels, WriteWhatTheirLevelAsks) {
  open(GetParam().level, log_);
  succeed_then_fail();
  std::size_t errors = 0, infos = 0, frames = 0;
  for (const std::string& line : lines_of(log_)) {
    // Every line, whatever its kind, must name the port's slave path between spaces.
    EXPECT_THAT(line, HasSubstr(" " + reader_.slave_path() + " "));
    // Each comparison adds 0 or 1, so a line counts toward one kind only when it carries that
    // kind's marker.
    errors += line.find(" tarn error ") != std::string::npos;
    infos += line.find(" tarn info ") != std::string::npos;
    frames += line.find(" tarn frame ") != std::string::npos;
  }
  EXPECT_EQ(errors, GetParam().errors);
  EXPECT_EQ(infos, GetParam().infos);
  EXPECT_EQ(frames, GetParam().frames);
  // Only the "off" case expects no errors, and there the file must not have been created at all.
  if (GetParam().errors == 0) {
    EXPECT_FALSE(std::filesystem::exists(log_)) << "nothing written, nothing created when off";
  }
}

// Frames: the success writes the frame, reads ACK, writes ENQ, reads header and rest (5 lines);
// the refusal writes the frame and reads NAK (2 lines).
INSTANTIATE_TEST_SUITE_P(Levels, LogLevels,
                         ::testing::Values(LevelCase{"off", 0, 0, 0}, LevelCase{"error", 1, 0, 0},
                                           LevelCase{"info", 1, 1, 0},
                                           LevelCase{"frames", 1, 1, 7}),
                         [](const auto& info) { return std::string(info.param.level); });

TEST_F(LogTest, ErrorLineNamesPortCommandCauseAndCode) {
  open("error", log_);
  succeed_then_fail();
  const auto lines = lines_of(log_);
  ASSERT_EQ(lines.size(), 1u);
  // At "error" the success leaves nothing, so the single line is the NAK: a millisecond timestamp,
  // command bytes CM 31 PM 30, the cause, the result -11 with its text in parentheses, and the
  // elapsed milliseconds.
  EXPECT_THAT(lines[0], ::testing::MatchesRegex(
                            "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} tarn "
                            "error .* CM 31 PM 30: NAK, result -11 \\(.*\\), [0-9]+ ms"));
}

// TARN_TRACE alone, with TARN_LOG unset, must give frame lines. The expected frame's last byte is
// the XOR of the rest: 02^00^02^31^30^03 = 02.
TEST_F(LogTest, TraceVariableMeansFramesAndBytesAreInHex) {
  ::setenv("TARN_TRACE", "1", 1);
  open(nullptr, log_);
  unsigned char position = 0;
  EXPECT_EQ(Tarn_CheckCardPosition(port_, &position), TARN_OK);
  const auto lines = lines_of(log_);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0],
              HasSubstr(" tarn frame " + reader_.slave_path() + " -> 02 00 02 31 30 03 02"));
}

// An unrecognised level produces one line naming the bad setting and then logs as "error" would,
// so exactly two lines appear.
TEST_F(LogTest, UnknownLevelIsReportedAndLogsErrors) {
  open("verbose", log_);
  succeed_then_fail();
  const auto lines = lines_of(log_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("TARN_LOG=verbose"));
  EXPECT_THAT(lines[1], HasSubstr("NAK"));
}

TEST_F(LogTest, FileIsCreatedForOwnerAndGroupOnly) {
  // With the mask at zero the file's mode is whatever the library requests, not narrowed by the
  // process umask; the mask is restored right after the open.
  const mode_t old_mask = ::umask(0);
  open("error", log_);
  ::umask(old_mask);
  struct stat info {};
  ASSERT_EQ(::stat(log_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A link or a FIFO is not written to; the lines go to stderr with a note.
TEST_F(LogTest, SymlinkAndFifoAreRefusedForStderr) {
  // The target holds one byte; it must still be one byte after both runs, showing the link was not
  // followed into it.
  const auto target = dir_ / "target";
  std::ofstream(target).put('x');
  std::filesystem::create_symlink(target, dir_ / "link");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  for (const char* name : {"link", "fifo"}) {
    ::testing::internal::CaptureStderr();
    open("error", dir_ / name);
    succeed_then_fail();
    // Closing here, with port_ cleared, lets the next name get a fresh port and keeps TearDown
    // from closing it again.
    Tarn_CommClose(std::exchange(port_, nullptr));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The refusal note and the error line that would have gone to the file must both reach stderr.
    EXPECT_THAT(err, HasSubstr("cannot be opened")) << name;
    EXPECT_THAT(err, HasSubstr("NAK")) << name;
  }
  EXPECT_EQ(std::filesystem::file_size(target), 1u);
}

// Lines of commands on two ports in two threads are never mixed.
TEST_F(LogTest, LinesFromThreadsStayWhole) {
  // A second reader gives a second port, so the two threads never share one.
  readersim::VirtualReader other;
  open("frames", log_);
  void* second = Tarn_CommOpen(other.slave_path().c_str());
  ASSERT_NE(second, nullptr);
  auto work = [](void* port) {
    unsigned char position = 0;
    for (int i = 0; i < 40; ++i) Tarn_CheckCardPosition(port, &position);
  };
  std::thread a(work, port_), b(work, second);
  a.join();
  b.join();
  Tarn_CommClose(second);
  const std::regex whole(
      "[-0-9]{10} [:.0-9]{12} tarn (frame /dev/pts/[0-9]+ (->|<-)( [0-9A-F]{2})+"
      "|info /dev/pts/[0-9]+ CM 31 PM 30: result 0, [0-9]+ ms)");
  const auto lines = lines_of(log_);
  // At "frames" each successful check writes five frame lines and one info line: 2 ports × 40
  // checks × 6 = 480 lines.
  EXPECT_EQ(lines.size(), 2u * 40 * 6);
  // regex_match must cover the whole line, so any line holding parts of two messages fails.
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

// Each table names every code once, with a text of its own.
TEST(ResultText, EveryCodeHasOneNameAndItsOwnText) {
  // Within each table, codes and names must be unique; texts may repeat once.
  for (const auto table : {tarn::library_codes(), tarn::kernel_codes()}) {
    std::set<int> codes;
    std::set<std::string> names, texts;
    for (const tarn::ResultCode& c : table) {
      codes.insert(c.code);
      names.insert(c.name);
      texts.insert(c.text);
    }
    EXPECT_EQ(codes.size(), table.size());
    EXPECT_EQ(names.size(), table.size());
    EXPECT_GE(texts.size(), table.size() - 1);  // -112 reads the same raw and folded
  }
  const int library[] = {TARN_OK,       TARN_E_REPLY,  TARN_E_ENTRY,     TARN_E_HEADER,
                         TARN_E_NAK,    TARN_E_NOPORT, TARN_E_READ,      TARN_E_CLOSE,
                         TARN_E_WRITE,  TARN_E_NOACK,  TARN_E_SHORTWAIT, TARN_E_ARGUMENT,
                         TARN_E_FAMILY, TARN_E_NO_ETX};
  // Each library constant must have a text of its own rather than the unknown-code text.
  for (const int code : library) EXPECT_STRNE(tarn::result_text(code), tarn::kUnknownText) << code;
}

TEST(ResultText, CodesOutsideTheTablesReadAsTheirRange) {
  // 0x33 has its own entry; 0x20, a code past the tag base and -7 fall to the texts for their
  // ranges.
  EXPECT_STREQ(tarn::result_text(0x33), "no card in the reader");
  EXPECT_STREQ(tarn::result_text(0x20), tarn::kReaderByteText);
  EXPECT_STREQ(tarn::result_text(TARN_E_TAG_BASE + 0x0F), tarn::kTagCodeText);
  EXPECT_STREQ(tarn::result_text(-7), tarn::kUnknownText);
  // The kernel reads a callback's folded code as the library's, and other bytes as the reader's.
  EXPECT_STREQ(tarn::kernel_result_text(TARN_E_NOACK & 0xFF), tarn::result_text(TARN_E_NOACK));
  EXPECT_STREQ(tarn::kernel_result_text(0x33), tarn::result_text(0x33));
  // FERRO_MISSING_DATA is the kernel's own code and must not borrow the library's reply-error
  // text.
  EXPECT_STRNE(tarn::kernel_result_text(FERRO_MISSING_DATA), tarn::result_text(TARN_E_REPLY));
  EXPECT_STREQ(tarn::kernel_result_text(-7), tarn::kUnknownText);
}

}  // namespace
}  // namespace tarn_test
