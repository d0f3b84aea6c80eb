// Turns at the reader's lock. A presence check that cannot answer from a fresh result goes
// before every command waiting for the lock, so that pcscd sees a removal within its bound
// whatever the other slots do; a card entry lets the commands that wait go between its slices.
#include "reader.h"

namespace tarn_ifd {

void Reader::lock_ahead(std::unique_lock<std::mutex>& lock) {
  ++presence_waiting_;
  lock.lock();
  --presence_waiting_;
  presence_waiting_.notify_all();
}

std::unique_lock<std::mutex> Reader::lock_after_presence() {
  ++commands_waiting_;
  for (;;) {
    for (int waiting = presence_waiting_; waiting > 0; waiting = presence_waiting_)
      presence_waiting_.wait(waiting);
    std::unique_lock lock(mutex_);
    if (presence_waiting_ == 0) {
      --commands_waiting_;
      ++turns_;
      turns_.notify_all();
      return lock;
    }
  }
}

// Lets go of the lock until every command that waited for it has had its turn.
void Reader::let_waiting_commands_go(std::unique_lock<std::mutex>& lock) {
  const unsigned until = turns_ + static_cast<unsigned>(commands_waiting_);
  lock.unlock();
  for (unsigned turn = turns_; turn < until; turn = turns_) turns_.wait(turn);
}

}  // namespace tarn_ifd
