// The PBOC bridge on the virtual reader: which callback set runs, the null port, the log lines.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "Ferro.h"
#include "wire_fixture.h"

namespace tarn_test {
namespace {

std::string log_text(const std::filesystem::path& drive) {
  std::ifstream in(drive / "Holm" / "Vesk.log", std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The callback names the kernel traced as registered, in order.
std::vector<std::string> registrations(const std::string& log) {
  static const std::regex line(
      R"(   pboc_setcallback {9}     DEBUG {6}lpszCallBackName \[(\w+)\], Dll Version = \[[^\]]*\]\r\n)");
  std::vector<std::string> names;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    names.push_back((*it)[1]);
  return names;
}

TEST_F(WireTest, NullPortGivesTheFoldedCodeAndSendsNothing) {
  char records[16] = {};
  EXPECT_EQ(Tarn_GetTradeRecord(nullptr, records), 155);
  int length = 0;
  unsigned char track2[40];
  EXPECT_EQ(Tarn_CPUTypeAReadICCardNum(nullptr, &length, track2), 155);
  EXPECT_TRUE(sent().empty());
}

// The first bridge call of a process logs three registrations, every later one four (the log
// writer was already registered when its own registration is traced). Runs in a fresh process.
TEST_F(WireTest, RegistrationsAreLoggedThreeTimesFirstThenFour) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto calls = [&] {
    unsigned char balance[6];
    Tarn_ElectronicBalance(nullptr, balance);
    const auto first = registrations(log_text(drive_));
    Tarn_ElectronicBalance(nullptr, balance);
    const auto both = registrations(log_text(drive_));
    const std::vector<std::string> expected{"pboc_poweron",  "pboc_poweroff", "pboc_apdu",
                                            "pboc_writelog", "pboc_poweron",  "pboc_poweroff",
                                            "pboc_apdu"};
    std::exit(first.size() == 3 && both == expected ? 0 : 1);
  };
  EXPECT_EXIT(calls(), ::testing::ExitedWithCode(0), "");
}

readersim::Card pboc_card() {
  return readersim::load_card(readersim::cards_dir() / "pboc_debit_card.json");
}

// The CMs and PMs of the request frames the reader took, in order.
std::vector<std::pair<int, int>> commands(const readersim::VirtualReader& reader) {
  std::vector<std::pair<int, int>> out;
  for (const auto& r : reader.requests()) out.emplace_back(r.cm, r.pm);
  return out;
}

// The track 2 bytes a card-number read gives; the result code when it fails.
std::string read_card_number(int (*read)(TARN_HANDLE, int*, unsigned char*), void* port) {
  int length = 0;
  unsigned char track2[100] = {};
  if (const int result = read(port, &length, track2)) return "result " + std::to_string(result);
  return std::string(track2, track2 + std::clamp(length, 0, 100));
}

TEST_F(WireTest, ContactCardNumberUsesColdResetAndT0Exchanges) {
  reader_.place_card(pboc_card(), readersim::Position::IcContacts);
  int length = 0;
  Guarded<36> track2;
  ASSERT_EQ(Tarn_ReadICCardNum(port_, &length, track2.data()), 0);
  EXPECT_TRUE(track2.canaries_intact());
  ASSERT_EQ(length, 19);
  EXPECT_EQ(Bytes(track2.bytes.begin(), track2.bytes.begin() + 3), Bytes({0x62, 0x12, 0x34}));
  const auto sent_commands = commands(reader_);
  ASSERT_GE(sent_commands.size(), 2u);
  EXPECT_EQ(sent_commands.front(), std::make_pair(int{'9'}, int{'0'}));
  for (std::size_t i = 1; i < sent_commands.size(); ++i)
    EXPECT_EQ(sent_commands[i], std::make_pair(int{'9'}, int{'3'}));
  const std::string log = log_text(drive_);
  EXPECT_NE(log.find("callback_apdu"), std::string::npos) << "the kernel's trace reached the log";
}

TEST_F(WireTest, ContactlessCardNumberUsesTypeAThenTheContactSetAgain) {
  reader_.place_card(readersim::load_card(readersim::cards_dir() / "pboc_contactless_card.json"),
                     readersim::Position::RfField);
  int length = 0;
  unsigned char track2[64];
  ASSERT_EQ(Tarn_CPUTypeAReadICCardNum(port_, &length, track2), 0);
  for (const auto& [cm, pm] : commands(reader_)) EXPECT_EQ(cm, 'G');
  reader_.clear_recording();
  EXPECT_NE(Tarn_ReadICCardNum(port_, &length, track2), 0) << "no contact chip in the field";
  ASSERT_FALSE(reader_.requests().empty());
  EXPECT_EQ(reader_.requests().front().cm, '9');
}

// The kernel's context is one for the whole process, so a PBOC operation on one port must not
// run into one on another: two threads reading two cards on two readers, one over the contacts
// and one over the antenna, each always get their own card.
TEST(BridgeThreads, OperationsOnTwoPortsEachReadTheirOwnCard) {
  constexpr int kReadsPerThread = 40;
  struct Reader {
    int (*read)(TARN_HANDLE, int*, unsigned char*);
    const char* card;
    readersim::Position where;
  };
  const Reader setups[2] = {
      {Tarn_ReadICCardNum, "pboc_debit_card.json", readersim::Position::IcContacts},
      {Tarn_CPUTypeAReadICCardNum, "pboc_contactless_card.json", readersim::Position::RfField}};
  readersim::VirtualReader readers[2];
  void* ports[2] = {};
  std::string own_track2[2];
  for (int i = 0; i < 2; ++i) {
    readers[i].place_card(readersim::load_card(readersim::cards_dir() / setups[i].card),
                          setups[i].where);
    ports[i] = Tarn_CommOpenWithBaud(readers[i].slave_path().c_str(), 9600);
    ASSERT_NE(ports[i], nullptr);
    own_track2[i] = read_card_number(setups[i].read, ports[i]);
  }
  ASSERT_NE(own_track2[0], own_track2[1]) << "the two cards must differ";

  std::atomic<int> wrong[2] = {0, 0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; n < kReadsPerThread; ++n)
        if (read_card_number(setups[i].read, ports[i]) != own_track2[i]) ++wrong[i];
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong[0].load(), 0) << "contact reads that did not give the contact card";
  EXPECT_EQ(wrong[1].load(), 0) << "contactless reads that did not give the contactless card";
  for (void* port : ports) Tarn_CommClose(port);
}

TEST(BridgeWithoutLog, PortOpenedWithBaudOnlyLeavesNoLog) {
  readersim::VirtualReader reader;
  const tarn_test::ScratchDir scratch("tarn-baud");
  const auto& drive = scratch.path();
  ::setenv("TARN_DRIVE_D", drive.c_str(), 1);
  void* port = Tarn_CommOpenWithBaud(reader.slave_path().c_str(), 9600);
  unsigned char balance[6];
  Tarn_ElectronicBalance(port, balance);
  EXPECT_FALSE(std::filesystem::exists(drive / "Holm"));
  EXPECT_FALSE(reader.received().empty()) << "the operation ran on the port";
  Tarn_CommClose(port);
}

}  // namespace
}  // namespace tarn_test
