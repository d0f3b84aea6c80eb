// Numbers on the command lines of tarn and corvi: one out of its field's range, or no number at
// all, is a usage error (exit status 2) naming the argument, before anything reaches a device.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "run_command.h"
#include "scratch_dir.h"

namespace {

using tarn_test::Outcome;
using tarn_test::run_command;

// One refused command line: the arguments after the tool's name, and the name that must appear in
// the error followed by ": ".
struct BadArgument {
  const char* arguments;
  const char* named;  // the name the message must carry
};

// Fixture that points the D drive and corvi's registry at paths inside a per-test scratch folder;
// no-drive is never created.
class ToolArguments : public ::testing::Test {
 protected:
  // The overwrite flag 1 replaces any inherited value. The shell started by popen, and so the
  // tool, inherits this process's environment.
  void SetUp() override {
    ::setenv("TARN_DRIVE_D", (dir_ / "no-drive").c_str(), 1);
    ::setenv("CORVI_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
  }

  // Runs a tool; a wait it takes from a wrapped-around number ends after 20 s.
  Outcome run(const char* tool, const std::string& arguments) const {
    // A prompt reading standard input gets end of file at once. Standard error is kept in
    // dir_/stderr for the refusal checks.
    return run_command(std::string("timeout 20 ") + tool + " " + arguments + " </dev/null",
                       dir_ / "stderr");
  }

  // For example, card("sle4442_card.json") gives "--sim --card <CARDS_DIR>/sle4442_card.json ".
  // The trailing space lets the operation follow directly.
  static std::string card(const char* file) {
    return std::string("--sim --card ") + CARDS_DIR + "/" + file + " ";
  }

  tarn_test::ScratchDir scratch_{"tool-args"};
  // A copy of the path, initialised after scratch_ because it is declared after it.
  const std::filesystem::path dir_ = scratch_.path();
};

// A refusal is exit status 2 with the argument's name and ": " on standard error. Failures print
// the arguments and the whole of standard error.
void expect_refused(const Outcome& outcome, const BadArgument& bad) {
  EXPECT_EQ(outcome.status, 2) << bad.arguments << "\n" << outcome.err;
  EXPECT_NE(outcome.err.find(std::string(bad.named) + ": "), std::string::npos)
      << bad.arguments << "\n"
      << outcome.err;
}

// Each value is out of its field or is no number at all. 4294967296 is 2^32, one past an unsigned
// 32-bit value, and 256 and 0x100 are one past a byte. 4294967344 is 2^32 + 48, whose low 32 bits
// would fit a byte if cut off. 2147483648 is one past the largest signed 32-bit value. "x1", "0x"
// and "-1" must also be refused.
TEST_F(ToolArguments, TarnRefusesNumbersOutsideTheirField) {
  const BadArgument cases[] = {
      {"--baud 4294967296 position", "--baud"},
      {"--baud -9600 position", "--baud"},
      {"enter 1 -5", "WAIT_MS"},
      {"enter 1 4294967296", "WAIT_MS"},
      {"enter 300", "PM"},
      {"move 0x100", "PM"},
      {"move -1", "PM"},
      {"enter-untimed x1", "PM"},
      {"read-stripe 256", "PM"},
      {"reset 4294967344", "PM"},
      {"led 1 256", "PM"},
      {"led 2 rate 0x1FF", "RATE"},
      {"set-baud 4294967296", "RATE"},
      {"set-baud -1", "RATE"},
      {"chip-reset contact warm 256", "PARAMETER"},
      {"field55 100 256", "TYPE"},
      {"field55 1000000000000", "AMOUNT"},
      {"issuer 9F2701 --balance -1", "--balance"},
      {"sle4442 read 4294967328 5", "ADDR"},
      {"sle4442 read 256 1", "ADDR"},
      {"sle4442 read 0 256", "N"},
      {"sle4442 read 0x 1", "ADDR"},
      {"sle4442 write -1 00", "ADDR"},
      {"sle4428 read 65536 1", "ADDR"},
      {"at24c read 256 0 1", "TYPE"},
      {"at24c read 2 65536 1", "ADDR"},
      {"at45db041 read 65536", "PAGE"},
      {"at88sc102 erase 0 256", "N"},
      {"at88sc1604 verify 256 FFFF", "0..4"},
      {"at88sc1608 read 256 0 1", "ZONE"},
      {"s50 read 256", "BLOCK"},
      {"s50 load-key 0x141 1 FFFFFFFFFFFF", "A|B"},
      {"s50 load-key A 256 FFFFFFFFFFFF", "SECTOR"},
      {"s50 init-value 4 2147483648", "VALUE"},
      {"s50 increment 4 -1", "AMOUNT"},
      {"s70 decrement 4 4294967297", "AMOUNT"},
      {"ul read 256", "PAGE"},
      {"15693 read 256 1", "FIRST"},
      {"15693 read 0 256", "COUNT"},
      {"15693 afi 300", "AFI"},
      {"15693 dsfid -1", "DSFID"},
      {"15693 lock 99999999999999999999", "BLOCK"},
  };
  // --sim is prepended to every case, so none of them needs a card file.
  for (const BadArgument& bad : cases)
    expect_refused(run(TARN_TOOL, std::string("--sim ") + bad.arguments), bad);
}

// Operations are separated by " , ". The third has address 300, so the run must be refused with
// nothing on standard output, showing that the reset and the first read never ran.
TEST_F(ToolArguments, TarnChecksEveryOperationOfASequenceBeforeAnyRuns) {
  const Outcome outcome =
      run(TARN_TOOL, card("sle4442_card.json") + "sle4442 reset , read 0 4 , read 300 1");
  // The arguments field here only labels failure messages.
  expect_refused(outcome, {"sle4442 ... read 300 1", "ADDR"});
  EXPECT_EQ(outcome.out, "");
}

// Values at the very edges must pass: 0xFF is the top of a byte and -2147483648 the lowest signed
// 32-bit value. For these two, any exit status but 2 is accepted, since only the usage check is
// under test.
TEST_F(ToolArguments, TarnTakesNumbersAtTheEdgesOfTheirFields) {
  const Outcome read =
      run(TARN_TOOL, card("sle4442_card.json") + "sle4442 reset , read 0x20 4 , read 0 1");
  EXPECT_EQ(read.status, 0) << read.err;
  const Outcome move = run(TARN_TOOL, "--sim move 0xFF");
  EXPECT_NE(move.status, 2) << move.err;
  const Outcome value =
      run(TARN_TOOL, card("mifare_s50_card.json") + "s50 init-value 4 -2147483648");
  EXPECT_NE(value.status, 2) << value.err;
}

// 0 and 4097 fall outside the range. 4294967297 is 2^32 + 1, whose low 32 bits would be 1. -10 is
// negative, and "ten" is no number.
TEST_F(ToolArguments, CorviRefusesDrawingSizesOutsideTheirRange) {
  const BadArgument cases[] = {
      {"draw out.ppm 0 10", "W"},          {"draw out.ppm 4097 10", "W"},
      {"draw out.ppm 4294967297 10", "W"}, {"draw out.ppm 10 -10", "H"},
      {"draw out.ppm 10 ten", "H"},
  };
  // corvi runs with the arguments exactly as given, without --sim.
  for (const BadArgument& bad : cases) expect_refused(run(CORVI_TOOL, bad.arguments), bad);
}

}  // namespace
