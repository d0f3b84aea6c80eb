// Threads on ports: one conversation on the wire at a time in the whole process, frames never
// interleaved on a shared port, no deadlock, cancels and closes from other threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "wire_fixture.h"

namespace tarn_test {
namespace {

TEST(Concurrency, ConversationsNeverOverlapAcrossPortsOrInterleaveOnOne) {
  constexpr int kThreadsPerPort = 2;
  constexpr int kCommandsPerThread = 600;
  readersim::VirtualReader readers[2];
  void* ports[2] = {Tarn_CommOpen(readers[0].slave_path().c_str()),
                    Tarn_CommOpen(readers[1].slave_path().c_str())};
  ASSERT_NE(ports[0], nullptr);
  ASSERT_NE(ports[1], nullptr);
  readers[1].place_card(readersim::default_bank_card(), readersim::Position::ReadHead);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2 * kThreadsPerPort; ++t) {
    threads.emplace_back([&, port = ports[t % 2], t] {
      for (int i = 0; i < kCommandsPerThread; ++i) {
        unsigned char states[7];
        unsigned char position = 0;
        const int r = (i + t) % 2 ? Tarn_CheckSensorStates(port, states)
                                  : Tarn_CheckCardPosition(port, &position);
        if (r != TARN_OK) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  std::vector<readersim::Conversation> all;
  for (auto& reader : readers) {
    EXPECT_EQ(reader.protocol_errors(), 0u);
    const auto conversations = reader.conversations();
    EXPECT_EQ(conversations.size(), static_cast<std::size_t>(kThreadsPerPort * kCommandsPerThread));
    all.insert(all.end(), conversations.begin(), conversations.end());
  }
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  int overlaps = 0;
  for (std::size_t i = 1; i < all.size(); ++i)
    if (all[i].start < all[i - 1].end) ++overlaps;
  EXPECT_EQ(overlaps, 0);
  for (void* port : ports) Tarn_CommClose(port);
}

// Cancelling from other threads is the intended use of the lock-free EOT and test frame: the
// answers may go to whichever thread reads first, but nothing may be corrupted and the port
// must still serve a command afterwards.
TEST_F(WireTest, EotAndTestFrameFromOtherThreadsWhileCardsAreRead) {
  constexpr int kCancelThreads = 3;
  constexpr int kCancelsPerThread = 100;
  reader_.place_card(readersim::default_bank_card(), readersim::Position::ReadHead);
  std::atomic<int> cancellers_left{kCancelThreads};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    int rounds = 0;
    while (cancellers_left.load() > 0 || rounds < 20) {
      unsigned char position = 0;
      int count = 0;
      unsigned char stripe[492];
      Tarn_CheckCardPosition(port_, &position);
      Tarn_ReadMagcardUNDecode(port_, '0', &count, stripe);
      ++rounds;
    }
  });
  for (int t = 0; t < kCancelThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCancelsPerThread; ++i) {
        if (t == 0 && i % 10 == 0) Tarn_TestCmd(port_, 0);
        Tarn_Eot(port_);
      }
      --cancellers_left;
    });
  }
  for (auto& thread : threads) thread.join();
  std::this_thread::sleep_for(milliseconds(200));  // late answers settle before the check
  expect_port_usable();
}

// Closing a port wakes a card entry that waits without limit on another thread: the entry fails
// at once, the library lock is free again and another port still answers.
TEST(PortClose, WakesAnEntryWaitingWithoutLimit) {
  readersim::VirtualReader readers[2];
  void* waiting = Tarn_CommOpen(readers[0].slave_path().c_str());
  void* other = Tarn_CommOpen(readers[1].slave_path().c_str());
  ASSERT_NE(waiting, nullptr);
  ASSERT_NE(other, nullptr);
  std::promise<int> result;
  auto entry_result = result.get_future();
  std::thread entry([&] { result.set_value(Tarn_EnterCard(waiting, '1', 0)); });
  ASSERT_TRUE(readers[0].wait_for_entry(milliseconds(3000)));
  EXPECT_EQ(Tarn_CommClose(waiting), TARN_OK);
  if (entry_result.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    entry.detach();  // stuck for good: the failure is reported and the process moves on
    FAIL() << "the entry still waits on a closed port";
  }
  entry.join();
  EXPECT_EQ(entry_result.get(), TARN_E_ENTRY);
  unsigned char position = 0;
  EXPECT_EQ(Tarn_CheckCardPosition(other, &position), TARN_OK);
  Tarn_CommClose(other);
}

}  // namespace
}  // namespace tarn_test
