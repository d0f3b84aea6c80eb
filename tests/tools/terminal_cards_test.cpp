// The PBOC cards kiosks meet, paid with through tarn on the virtual reader as an integrator does:
// a T=0 card that wants the exact length of its records, a directory in SFI 10, a card without a
// directory, and the terminal's own AID list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "run_command.h"
#include "scratch_dir.h"

namespace {

using tarn_test::Outcome;
using tarn_test::run_command;

// Fixture that gives each test a folder of its own, used as the tool's D drive. It also gives a
// way to read the kernel log the tool leaves under D/Holm.
class TerminalCards : public ::testing::Test {
 protected:
  // D/Holm is created before any run, so Vesk.log can be read from it afterwards.
  void SetUp() override { std::filesystem::create_directories(dir_ / "D" / "Holm"); }

  // Runs the tool in simulation with a card file from CARDS_DIR, under a 60 s timeout, with
  // standard input from /dev/null so a prompt cannot block it. Standard error goes to dir_/stderr
  // and is returned in Outcome.err.
  Outcome tarn(const std::string& card, const std::string& arguments,
               const std::string& aid_list = {}) const {
    // The variables are prefixed to the shell command line, so they hold for this one run only.
    std::string env = "TARN_DRIVE_D=" + (dir_ / "D").string() + " ";
    // An empty aid_list sets no FERRO_AID_LIST at all. A non-empty one overwrites the file left by
    // any earlier call.
    if (!aid_list.empty()) {
      // The temporary ofstream is flushed and closed at the end of this statement, so the file is
      // complete before the command starts.
      std::ofstream(dir_ / "aids") << aid_list;
      env += "FERRO_AID_LIST=" + (dir_ / "aids").string() + " ";
    }
    return run_command(env + "timeout 60 " + TARN_TOOL + " --sim --card " + CARDS_DIR + "/" + card +
                           " " + arguments + " </dev/null",
                       dir_ / "stderr");
  }
  // Whole text of Vesk.log; an empty string when the file is missing, since an unopened file
  // yields no characters.
  std::string kernel_log() const {
    std::ifstream in(dir_ / "D" / "Holm" / "Vesk.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // scratch_ is declared before dir_, so it is built first; dir_ is a reference to its path and
  // lives exactly as long.
  tarn_test::ScratchDir scratch_{"terminal-cards"};
  const std::filesystem::path& dir_ = scratch_.path();
};

// The card name goes into each failure message, because all three cards run in one test.
TEST_F(TerminalCards, DemoPaysWithEachCard) {
  for (const char* card : {"pboc_exact_le_card.json", "pboc_sfi10_directory_card.json",
                           "pboc_no_directory_card.json"}) {
    const Outcome demo = tarn(card, "demo");
    EXPECT_EQ(demo.status, 0) << card << "\n" << demo.out << demo.err;
    EXPECT_NE(demo.out.find("result (second GENERATE AC)"), std::string::npos) << card << demo.out;
  }
}

// One card, two lists. The first has a comment line, AID bytes separated by spaces and a trailing
// word, and the lookup succeeds. The second names only other AIDs, so the tool must fail and
// report ": 2 (" on standard error.
TEST_F(TerminalCards, IntegratorsListDecidesWhichApplicationIsFound) {
  const Outcome found = tarn("pboc_no_directory_card.json", "pboc-card-number",
                             "# our applications\nA0 00 00 03 33 01 01 02 exact\n");
  EXPECT_EQ(found.status, 0) << found.err;
  const Outcome missing = tarn("pboc_no_directory_card.json", "pboc-card-number",
                               "A000000333010101\nA000000333010106\n");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find(": 2 ("), std::string::npos) << missing.err;
}

// The second list line holds "GG", which is not hex. The tool must exit with 1, report ": -4 (",
// and name that line with its text in the kernel log. Under --trace no "CM 39" may appear, which
// the test takes as proof the card was never powered.
TEST_F(TerminalCards, RefusedAidListIsReportedAndTheCardIsNotTouched) {
  const Outcome refused = tarn("pboc_debit_card.json", "--trace pboc-card-number",
                               "A000000333010101\nA0000003330101GG\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(": -4 ("), std::string::npos) << refused.err;
  EXPECT_NE(kernel_log().find("aids line 2: \"A0000003330101GG\""), std::string::npos)
      << kernel_log();
  EXPECT_EQ(refused.err.find("CM 39"), std::string::npos) << "the card was powered:\n"
                                                          << refused.err;
}

}  // namespace
