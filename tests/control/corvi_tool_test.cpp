// The corvi host as a user runs it: registration, the interface listing, calls by name, the
// virtual reader, and the kiosk demo, each in a registry and printer folder of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "run_command.h"
#include "scratch_dir.h"

namespace {

using tarn_test::Outcome;
using tarn_test::run_command;

// Runs the built corvi executable as a child process. Each test gets its own registry file and
// printer folder, and TARN_DRIVE_D points at a path the tests never create.
class CorviTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CORVI_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    ::setenv("RKPRINTER_DIR", (dir_ / "printer").c_str(), 1);
    ::setenv("TARN_DRIVE_D", (dir_ / "no-drive").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("CORVI_REGISTRY");
    ::unsetenv("RKPRINTER_DIR");
  }

  Outcome corvi(const std::string& arguments) const {
    // stderr is captured into a file in the scratch folder, which is why the registration-failure
    // test counts it among the folder's entries.
    return run_command(std::string(CORVI_TOOL) + " " + arguments, dir_ / "stderr");
  }

  tarn_test::ScratchDir scratch_{"corvi-tool"};
  const std::filesystem::path dir_ = scratch_.path();
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(CorviTool, RegisterListCallAndUnregister) {
  ASSERT_EQ(corvi("register").status, 0);
  const Outcome methods = corvi("methods");
  EXPECT_EQ(methods.status, 0);
  // Each line, with its dispatch id, must appear somewhere in the listing; -552 is the standard
  // AboutBox dispatch id.
  for (const char* line :
       {"[id(-552)] void AboutBox()", "[id(4)] unsigned char EnterCard(BSTR port)",
        "[id(5)] unsigned char MoveCard(BSTR port)", "[id(6)] BSTR ReadMagcard(BSTR port)",
        "[id(7)] unsigned char PrintData(BSTR data)", "[id(8)] BSTR GetOcxVersion()",
        "[id(10)] unsigned long AutoPageUnload()"})
    EXPECT_TRUE(contains(methods.out, line)) << line << "\n" << methods.out;

  const Outcome version = corvi("call GetOcxVersion");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "1.0.0.4\n");
  // The lower-case name still resolves, and the unsigned long result prints in decimal.
  EXPECT_EQ(corvi("call autopageload").out, "1\n") << "names in any case, numbers in decimal";

  ASSERT_EQ(corvi("unregister").status, 0);
  // After unregistering, a call fails with status 1 and tells the user to register first.
  const Outcome gone = corvi("call GetOcxVersion");
  EXPECT_EQ(gone.status, 1);
  EXPECT_TRUE(contains(gone.err, "run 'corvi register' first")) << gone.err;
}

// The Windows type library is compiled from control/Corvi.idl; it must say what the dispatch map
// says, or a script host would see other methods than the control serves.
TEST_F(CorviTool, WindowsTypeLibrarySourceIsTheDispatchMap) {
  ASSERT_EQ(corvi("register").status, 0);
  const Outcome idl = corvi("idl");
  ASSERT_EQ(idl.status, 0);
  // The whole checked-in file is read through rdbuf and compared byte for byte with the generated
  // text. A file that cannot be read leaves the string empty, so the comparison fails.
  std::ifstream file(CORVI_IDL);
  std::ostringstream checked_in;
  checked_in << file.rdbuf();
  EXPECT_EQ(idl.out, checked_in.str()) << "regenerate it: corvi register && corvi idl >" CORVI_IDL;
  // Spot-checks that the non-ASCII helpstring comes out as the same UTF-8 text.
  EXPECT_TRUE(contains(
      idl.out, "[id(4), helpstring(\"方法EnterCard\")] unsigned char EnterCard(BSTR port);"));
}

TEST_F(CorviTool, RegistrationFailureSaysWhyAndLeavesNothing) {
  // A regular file where the registry folder should be makes folder creation fail.
  std::ofstream(dir_ / "file") << "x";
  ::setenv("CORVI_REGISTRY", (dir_ / "file" / "registry.reg").c_str(), 1);
  const Outcome run = corvi("register");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "SELFREG_E_TYPELIB (0x80040200)")) << run.err;
  EXPECT_TRUE(contains(run.err, "cannot create the registry folder")) << run.err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator{}),
            2)
      << "only the file and the captured stderr";
}

TEST_F(CorviTool, CardMethodsOnTheVirtualReader) {
  ASSERT_EQ(corvi("register").status, 0);
  const struct {
    const char* arguments;
    const char* out;
  } cases[] = {
      {"--sim call EnterCard", "0x30 \"0\"\n"},
      {"--sim call ReadMagcard", "无卡\n"},
      {"--sim --inside call ReadMagcard", "6212340000000000012\n"},
      {"--sim --inside call MoveCard", "0x30 \"0\"\n"},
      {"--sim call MoveCard /nonexistent/ttyS9", "0x31 \"1\"\n"},
  };
  // Without --inside, ReadMagcard gives the no-card text; with it, the card number. MoveCard on a
  // port path that does not exist returns 0x31. Only the tail of stdout is compared, because the
  // tool may print more before the result.
  for (const auto& c : cases) {
    const Outcome run = corvi(c.arguments);
    EXPECT_EQ(run.status, 0) << c.arguments << "\n" << run.err;
    EXPECT_TRUE(run.out.ends_with(c.out)) << c.arguments << "\n" << run.out << run.err;
  }
  // Without --sim, the missing port makes ReadMagcard return a null BSTR, which the tool reports
  // on stderr instead of printing.
  const Outcome null_string = corvi("call ReadMagcard /nonexistent/ttyS9");
  EXPECT_EQ(null_string.out, "");
  EXPECT_TRUE(contains(null_string.err, "ReadMagcard returned a null string"));
}

TEST_F(CorviTool, MessageBoxesGoToStderr) {
  ASSERT_EQ(corvi("register").status, 0);
  ::setenv("RKPRINTER_FAIL", "printer", 1);
  // The variable is unset right after the run because TearDown does not clear it, and later tests
  // would inherit it.
  const Outcome run = corvi("call PrintData receipt");
  ::unsetenv("RKPRINTER_FAIL");
  // The failed open gives a zero result, and the control's message box reaches stderr as its text
  // prefixed by the caption in brackets.
  EXPECT_EQ(run.out, "0x00\n");
  EXPECT_EQ(run.err, "[Corvi] 打开打印机失败\n");
}

TEST_F(CorviTool, KioskDemo) {
  ASSERT_EQ(corvi("register").status, 0);
  const Outcome run = corvi("--sim demo");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const char* step :
       {"EnterCard -> 0x30 \"0\"", "ReadMagcard -> 6212340000000000012", "PrintData -> 0x01",
        "AutoPageUnload -> 1", "TurnOnScanner -> KIOSK-DOC-0001", "MoveCard -> 0x30 \"0\"",
        "Session complete."})
    EXPECT_TRUE(contains(run.out, step)) << step << "\n" << run.out;
  // The demo's printing lands in the spool file under RKPRINTER_DIR, and its first line is the
  // receipt heading.
  std::ifstream spool(dir_ / "printer" / "spool.txt");
  std::string first;
  std::getline(spool, first);
  EXPECT_EQ(first, "CORVI KIOSK RECEIPT");
}

TEST_F(CorviTool, CommandLineMistakes) {
  // Each of these command lines is rejected with status 2 and a pointer to the help; demo without
  // --sim is among them.
  for (const char* arguments : {"", "frobnicate", "call", "--card x.json call OcxTest",
                                "draw out.ppm 10", "draw out.ppm 0 10", "demo"}) {
    const Outcome run = corvi(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_TRUE(contains(run.err, "corvi --help")) << arguments << "\n" << run.err;
  }
}

TEST_F(CorviTool, DrawsThePlaceholder) {
  ASSERT_EQ(corvi("register").status, 0);
  const auto image = dir_ / "control.ppm";
  ASSERT_EQ(corvi("draw " + image.string() + " 40 20").status, 0);
  std::ifstream in(image, std::ios::binary);
  std::string magic, size;
  in >> magic;
  // The binary PPM header is the magic P6, then width and height on the next line, as passed to
  // draw.
  std::getline(in >> std::ws, size);
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(size, "40 20");
}

}  // namespace
