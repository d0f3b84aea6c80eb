// The serial link on the virtual reader: opening, exact frames, link failures and their waits.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "wire_fixture.h"

namespace tarn_test {
namespace {

using readersim::Fault;

// Each of these names fails at open with a null handle: null, empty, a path that does not exist
// and one of 5000 characters. Closing a null handle has its own code, TARN_E_NOPORT.
TEST(PortOpen, RefusesNamesItCannotTake) {
  EXPECT_EQ(Tarn_CommOpen(nullptr), nullptr);
  EXPECT_EQ(Tarn_CommOpen(""), nullptr);
  EXPECT_EQ(Tarn_CommOpen("/dev/no-such-reader"), nullptr);
  EXPECT_EQ(Tarn_CommOpen(std::string(5000, 'x').c_str()), nullptr);
  EXPECT_EQ(Tarn_CommOpenWithBaud(nullptr, 9600), nullptr);
  EXPECT_EQ(Tarn_CommClose(nullptr), TARN_E_NOPORT);
}

// The fixture already holds the port, so a second open of the same line, with or without a rate,
// is refused until the first handle is closed.
TEST_F(WireTest, OpenIsExclusiveUntilClosed) {
  EXPECT_EQ(Tarn_CommOpen(reader_.slave_path().c_str()), nullptr);
  EXPECT_EQ(Tarn_CommOpenWithBaud(reader_.slave_path().c_str(), 9600), nullptr);
  ASSERT_EQ(Tarn_CommClose(port_), TARN_OK);
  port_ = Tarn_CommOpen(reader_.slave_path().c_str());
  EXPECT_NE(port_, nullptr);
  EXPECT_TRUE(sent().empty()) << "opening neither resets nor probes the reader";
}

TEST_F(WireTest, ClosedHandleIsRecognised) {
  // A handle kept after its close is reported by each command with that command's own failure
  // code. The output byte keeps its 0xEE sentinel, and an address that was never a handle is
  // refused the same way, all without a byte reaching the line.
  void* stale = port_;
  ASSERT_EQ(Tarn_CommClose(port_), TARN_OK);
  port_ = nullptr;
  unsigned char position = 0xEE;
  EXPECT_EQ(Tarn_CommClose(stale), TARN_E_CLOSE);
  EXPECT_EQ(Tarn_CheckCardPosition(stale, &position), TARN_E_NOACK);
  EXPECT_EQ(Tarn_EnterCard(stale, '1', 100), TARN_E_ENTRY);
  EXPECT_EQ(Tarn_Eot(stale), TARN_E_WRITE);
  EXPECT_EQ(Tarn_CheckCardPosition(reinterpret_cast<void*>(0x12345), &position), TARN_E_NOACK);
  EXPECT_EQ(position, 0xEE);
  EXPECT_TRUE(sent().empty());
}

TEST_F(WireTest, OpenWithBaudSetsTheLineRateAndLeavesTheLogAlone) {
  Tarn_CommClose(port_);
  // The log directory is removed first so that its absence at the end shows this open wrote no
  // log, unlike the plain open in CommOpenCreatesTheLogFileOnDriveD.
  std::filesystem::remove_all(drive_ / "Holm");
  // Opened before the library takes the line: once it holds the line only root may open it.
  const int fd = ::open(reader_.slave_path().c_str(), O_RDONLY | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // A rate of 300 is refused with no handle, which leaves the line free for the 115200 open below.
  EXPECT_EQ(Tarn_CommOpenWithBaud(reader_.slave_path().c_str(), 300), nullptr);
  port_ = Tarn_CommOpenWithBaud(reader_.slave_path().c_str(), 115200);
  ASSERT_NE(port_, nullptr);
  // The settings are read through the descriptor opened earlier and show what the library set:
  // 115200, eight data bits, no parity and one stop bit.
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  ::close(fd);
  EXPECT_EQ(cfgetospeed(&tio), B115200);
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(std::filesystem::exists(drive_ / "Holm"));
}

// Closing gives the line back as it was found: the settings another program had made return and
// the exclusive-use flag is cleared.
TEST_F(WireTest, CloseRestoresTheLineSettingsFoundAtOpen) {
  Tarn_CommClose(port_);
  const int fd = ::open(reader_.slave_path().c_str(), O_RDONLY | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(fd, &before), 0);
  // Canonical mode, echo and 2400 baud stand for settings another program left on the line, so
  // their return after the close can be checked.
  before.c_lflag |= ICANON | ECHO;
  cfsetspeed(&before, B2400);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &before), 0);
  port_ = Tarn_CommOpen(reader_.slave_path().c_str());
  ASSERT_NE(port_, nullptr);
  ASSERT_EQ(Tarn_CommClose(port_), TARN_OK);
  port_ = nullptr;
  termios after{};
  ASSERT_EQ(tcgetattr(fd, &after), 0);
  ::close(fd);
  EXPECT_EQ(cfgetospeed(&after), B2400);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

// Switches this process to an ordinary user when it runs as root, so that the exclusive-use flag
// applies to it; false when that is not possible.
bool become_ordinary_user() {
  if (::geteuid() != 0) return true;
  const passwd* nobody = ::getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const gid_t gid = nobody ? nobody->pw_gid : 65534;
  // Groups and group id are dropped before the user id, because once the user id is dropped the
  // process may no longer change them. A failure at any step gives false.
  return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}

// The reader's side stays open all along, as a pseudo-terminal or a USB gadget does; the user
// opens, closes and opens again (in a child process: the switch of user cannot be undone).
TEST(PortOpen, AnOrdinaryUserOpensThePortAgainAfterClosingIt) {
  EXPECT_EXIT(
      {
        if (!become_ordinary_user()) std::_Exit(2);
        ::setenv("TARN_DRIVE_D", "/nonexistent-tarn-drive", 1);
        readersim::VirtualReader reader;
        int opened = 0;
        for (int round = 0; round < 3; ++round) {
          void* port = Tarn_CommOpen(reader.slave_path().c_str());
          if (port && Tarn_CommClose(port) == TARN_OK) ++opened;
        }
        std::_Exit(opened == 3 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WireTest, CommOpenCreatesTheLogFileOnDriveD) {
  EXPECT_TRUE(std::filesystem::is_regular_file(drive_ / "Holm" / "Vesk.log"));
}

TEST(LogFile, NoDriveDMeansNoLogAndNothingCreated) {
  readersim::VirtualReader reader;
  const auto missing = std::filesystem::temp_directory_path() / "tarn-no-drive-d";
  // The directory is removed first so that one left over from an earlier run cannot hide a
  // creation.
  std::filesystem::remove_all(missing);
  ::setenv("TARN_DRIVE_D", missing.c_str(), 1);
  void* port = Tarn_CommOpen(reader.slave_path().c_str());
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(std::filesystem::exists(missing));
  Tarn_CommClose(port);
}

TEST_F(WireTest, SetCommBaudSendsTheRatesParameter) {
  // A rate of 300 is refused before any frame is sent. A rate of 115200 goes out as one frame, and
  // the reader's state takes the new rate.
  EXPECT_EQ(Tarn_SetCommBaud(port_, 300), TARN_E_REPLY);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(Tarn_SetCommBaud(port_, 115200), TARN_OK);
  // The last byte is the XOR of all the bytes before it: 02^00^02^46^37^03 gives 72. The position
  // frame below works the same way, with 02^00^02^31^30^03 giving 02.
  EXPECT_EQ(sent(), frame_then_enq({0x02, 0x00, 0x02, 0x46, 0x37, 0x03, 0x72}));
  EXPECT_EQ(reader_.state().baud, 115200u);
  EXPECT_EQ(Tarn_SetCommBaud(nullptr, 9600), TARN_E_NOPORT);
}

TEST_F(WireTest, PositionQueryIsOneFrameThenEnq) {
  // The reader answers command '1' with the data byte '7', which the call copies into position.
  reader_.set_next_reply('1', {'7'});
  unsigned char position = 0;
  ASSERT_EQ(Tarn_CheckCardPosition(port_, &position), TARN_OK);
  EXPECT_EQ(position, '7');
  EXPECT_EQ(sent(), frame_then_enq({0x02, 0x00, 0x02, 0x31, 0x30, 0x03, 0x02}));
}

TEST_F(WireTest, NegativeReplyGivesTheErrorByteAndLeavesOutputsAlone) {
  // An error byte of '2' comes back as its value, 50, and the guarded byte shows that nothing was
  // written.
  reader_.set_next_error('1', '2');
  Guarded<1> position;
  EXPECT_EQ(Tarn_CheckCardPosition(port_, position.data()), 50);
  EXPECT_TRUE(position.untouched());
  reader_.set_next_error('1', 0);
  EXPECT_EQ(Tarn_CheckCardPosition(port_, position.data()), TARN_E_FAMILY)
      << "a refusal without an error byte is not success";
  EXPECT_TRUE(position.untouched());
  expect_port_usable();
}

// Every link failure: its code, roughly its wait, untouched outputs, and a usable port after.
struct LinkFault {
  Fault fault;
  int expected;
  // These are bounds on the call's measured duration in milliseconds, with min_ms inclusive and
  // max_ms exclusive.
  long min_ms;
  long max_ms;
};

class LinkFaults : public WireTest, public ::testing::WithParamInterface<LinkFault> {};

TEST_P(LinkFaults, GiveTheirCodeAndLeaveThePortUsable) {
  const LinkFault& c = GetParam();
  reader_.inject(c.fault, 1, milliseconds(300));
  Guarded<7> states;
  int result = 0;
  const auto took = timed([&] { result = Tarn_CheckSensorStates(port_, states.data()); });
  EXPECT_EQ(result, c.expected);
  EXPECT_GE(took.count(), c.min_ms);
  EXPECT_LT(took.count(), c.max_ms);
  // Outputs must stay untouched only when the call fails, since MissingEtx and SlowReply still
  // succeed and fill them. The canaries around the buffer must hold in every case.
  if (c.expected != TARN_OK) {
    EXPECT_TRUE(states.untouched());
  }
  EXPECT_TRUE(states.canaries_intact());
  expect_port_usable();
}

// AckThenSilence and Truncated must last from 6900 to 9000 ms, which is the 7000 ms reply wait
// with a margin, while MissingEtx still succeeds for the sensor query.
INSTANTIATE_TEST_SUITE_P(Wire, LinkFaults,
                         ::testing::Values(LinkFault{Fault::Silence, TARN_E_NOACK, 750, 2500},
                                           LinkFault{Fault::Nak, TARN_E_NAK, 0, 500},
                                           LinkFault{Fault::Garbage, TARN_E_NOACK, 0, 500},
                                           LinkFault{Fault::AckThenSilence, TARN_E_REPLY, 6900,
                                                     9000},
                                           LinkFault{Fault::WrongBcc, TARN_E_REPLY, 0, 500},
                                           LinkFault{Fault::WrongCmEcho, TARN_E_REPLY, 0, 500},
                                           LinkFault{Fault::MissingEtx, TARN_OK, 0, 500},
                                           LinkFault{Fault::Truncated, TARN_E_REPLY, 6900, 9000},
                                           LinkFault{Fault::OversizedLength, TARN_E_REPLY, 0, 2500},
                                           LinkFault{Fault::SlowReply, TARN_OK, 250, 2000}),
                         [](const auto& info) {
                           // Parameter names may hold only letters, digits and underscores, so the
                           // hyphen in fault names is dropped.
                           std::string name(readersim::fault_name(info.param.fault));
                           std::erase(name, '-');
                           return name;
                         });

TEST_F(WireTest, ShortReplyWaitBelongsToTheDecodedStripeReadOnly) {
  // The decoded stripe read gives up after its 1500 ms header wait with TARN_E_SHORTWAIT, and
  // count keeps its -7 sentinel. MoveCard then meets the same silence and takes at least 6900 ms,
  // so the short wait belongs to the stripe read alone.
  reader_.inject(Fault::AckThenSilence, 2);
  int count = -7;
  Guarded<492> stripe;
  int result = 0;
  auto took = timed([&] { result = Tarn_ReadMagcardDecode(port_, '1', &count, stripe.data()); });
  EXPECT_EQ(result, TARN_E_SHORTWAIT);
  EXPECT_GE(took.count(), 1450);
  EXPECT_LT(took.count(), 3000);
  EXPECT_EQ(count, -7);
  EXPECT_TRUE(stripe.untouched());
  took = timed([&] { result = Tarn_MoveCard(port_, '4'); });
  EXPECT_EQ(result, TARN_E_REPLY);
  EXPECT_GE(took.count(), 6900);
  expect_port_usable();
}

TEST_F(WireTest, DisconnectedReaderFailsWithoutHangingAndRecoversAfterReopen) {
  reader_.inject(Fault::Disconnect);
  unsigned char position = 0xEE;
  // The disconnected line must fail with a negative code in under 9 s instead of blocking.
  // Recovery takes a close, a reconnect and a fresh open.
  const auto took = timed([&] { EXPECT_LT(Tarn_CheckCardPosition(port_, &position), 0); });
  EXPECT_LT(took.count(), 9000);
  EXPECT_EQ(position, 0xEE);
  Tarn_CommClose(port_);
  reader_.reconnect();
  port_ = Tarn_CommOpen(reader_.slave_path().c_str());
  ASSERT_NE(port_, nullptr);
  expect_port_usable();
}

}  // namespace
}  // namespace tarn_test
