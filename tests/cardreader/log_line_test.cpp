// The library's log file: how it is opened (no symlinks, regular files only, private to its
// process) and its lines (layout, level words, long names).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "log_file.h"
#include "scratch_dir.h"

namespace tarn {
namespace {

// Each test gets its own scratch drive, and the log is reopened there so that writes land in
// drive_/Holm/Vesk.log.
class LogLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TARN_DRIVE_D", drive_.c_str(), 1);
    reopen_log_file();
  }

  // The file's bytes, read while the stream is still open: every line is flushed at once.
  std::string contents() const {
    std::ifstream in(drive_ / "Holm" / "Vesk.log", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // It is declared before drive_, which refers to the scratch path and so must be initialised
  // after it.
  tarn_test::ScratchDir scratch_{"tarn-log"};
  const std::filesystem::path& drive_ = scratch_.path();
};

TEST_F(LogLine, HasTheFixedLayoutAndIsOnDiskAtOnce) {
  write_log_line("callback_apdu", 0, "T");
  // The layout is a 23-character time stamp, three spaces, and the name padded to 25 characters
  // (13 plus 12 spaces). Then come five spaces, the level word padded to 11 (DEBUG plus six), the
  // text and CRLF.
  const std::regex layout(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}   callback_apdu {12}     DEBUG {6}T\r\n)");
  EXPECT_TRUE(std::regex_match(contents(), layout)) << contents();
}

TEST_F(LogLine, LevelSelectsTheWord) {
  const std::pair<int, const char*> levels[] = {{0, "DEBUG      "},
                                                {1, "WARN       "},
                                                {2, "ERROR      "},
                                                {3, "UNKONW     "},
                                                {-1, "UNKONW     "}};
  for (const auto& [level, word] : levels) write_log_line("n", level, "x");
  std::istringstream lines(contents());
  std::string line;
  for (const auto& [level, word] : levels) {
    ASSERT_TRUE(std::getline(lines, line));
    // The level word starts after 23 + 3 + 25 + 5 = 56 characters, and levels outside 0 to 2, such
    // as 3 and -1, get the same word.
    EXPECT_EQ(line.substr(23 + 3 + 25 + 5), std::string(word) + "x\r") << level;
  }
}

TEST_F(LogLine, LongNamesAndTextsAreWrittenWhole) {
  const std::string name(30, 'f');
  const std::string text(3000, 't');
  write_log_line(name.c_str(), 2, text.c_str());
  const std::string line = contents();
  // A 30-character name is neither cut nor padded, so the level field starts at 26 + 30 + 5, and
  // all 3000 characters of text follow.
  EXPECT_EQ(line.substr(26, 30 + 5 + 11), name + "     ERROR      ");
  EXPECT_EQ(line.size(), 26 + 30 + 5 + 11 + text.size() + 2);
}

// Descriptors of this process open on `file`.
std::vector<int> descriptors_on(const std::filesystem::path& file) {
  // Read errors go to error_code, and such an entry yields an empty path that matches no file.
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == file)
      found.push_back(std::stoi(entry.path().filename().string()));
  }
  return found;
}

using LogFile = LogLine;

TEST_F(LogFile, IsCreatedForItsOwnerAndNotInheritedByChildren) {
  // With the umask cleared, the 0640 found below can only come from the mode the library asks for.
  const mode_t saved = ::umask(0);
  std::filesystem::remove(drive_ / "Holm" / "Vesk.log");
  reopen_log_file();
  ::umask(saved);
  struct stat st {};
  ASSERT_EQ(::stat((drive_ / "Holm" / "Vesk.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const auto fds = descriptors_on(drive_ / "Holm" / "Vesk.log");
  ASSERT_EQ(fds.size(), 1u);
  // Exactly one descriptor is open on the file, and it carries close-on-exec.
  EXPECT_NE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(LogFile, SymlinkIsNotFollowed) {
  const auto victim = drive_ / "victim.txt";
  std::ofstream(victim) << "precious";
  std::filesystem::remove(drive_ / "Holm" / "Vesk.log");
  // The log path becomes a symlink to another file. After the reopen and a write, the target keeps
  // its text and the link is still a link.
  std::filesystem::create_symlink(victim, drive_ / "Holm" / "Vesk.log");
  reopen_log_file();
  write_log_line("n", 0, "x");
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(drive_ / "Holm" / "Vesk.log"));
}

TEST_F(LogFile, OnlyARegularFileIsAppendedTo) {
  const auto log = drive_ / "Holm" / "Vesk.log";
  std::filesystem::remove(log);
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  reopen_log_file();
  write_log_line("n", 0, "x");
  // The FIFO is opened non-blocking, so the read returns at once when nothing was written into it.
  const int fifo = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  char byte = 0;
  EXPECT_LE(::read(fifo, &byte, 1), 0) << "a line went into the FIFO";
  ::close(fifo);
  // The library keeps no descriptor on the FIFO either.
  EXPECT_TRUE(descriptors_on(log).empty());
}

TEST(LogLineWithoutStream, WritesNothing) {
  // With TARN_DRIVE_D pointing at a removed directory, a reopen and a write must not create that
  // directory.
  const auto missing = std::filesystem::temp_directory_path() / "tarn-no-drive";
  std::filesystem::remove_all(missing);
  ::setenv("TARN_DRIVE_D", missing.c_str(), 1);
  reopen_log_file();
  write_log_line("n", 0, "x");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace tarn
