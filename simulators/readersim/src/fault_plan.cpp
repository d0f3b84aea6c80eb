/*
 * Holds the faults queued for coming requests and rewrites a reply frame so it carries them. The
 * FaultPlan setters and take share state guarded by one mutex. Each take hands one request every
 * active fault, the one-shot raw bytes and any reply set for its CM, and counts down the faults
 * that have a limit. shape_reply then applies the frame-level faults to the encoded reply.
 */
#include "fault_plan.h"

#include <utility>

namespace readersim {
namespace {

// Offset of the CM echo in a reply frame: STX, two length bytes and the status come before it.
constexpr std::size_t kCmEchoAt = 4;

// Makes the last byte the XOR of all the bytes before it. A fault that changes a field then still
// leaves a frame whose BCC checks.
void restore_bcc(Bytes& frame) {
  frame.back() = bcc(std::span(frame).first(frame.size() - 1));
}

}  // namespace

void FaultPlan::inject(Fault fault, int count, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  // A negative count means no limit. Injecting the same fault again replaces its count and delay.
  active_[fault] = Active{count < 0 ? kUntilCleared : count, delay};
}

void FaultPlan::clear() {
  std::lock_guard lock(mutex_);
  active_.clear();
  raw_.reset();
  replies_.clear();
}

void FaultPlan::set_raw(Bytes bytes) {
  std::lock_guard lock(mutex_);
  raw_ = std::move(bytes);
}

void FaultPlan::set_reply(std::uint8_t cm, Reply reply) {
  std::lock_guard lock(mutex_);
  replies_[cm] = std::move(reply);
}

FaultSet FaultPlan::take(std::uint8_t cm) {
  std::lock_guard lock(mutex_);
  FaultSet set;
  for (auto it = active_.begin(); it != active_.end();) {
    set.faults.insert(it->first);
    if (it->first == Fault::SlowReply) set.delay = it->second.delay;
    // Only limited faults count down. For example, count 2 applies to two takes and is erased on
    // the second.
    bool last = it->second.remaining != kUntilCleared && --it->second.remaining == 0;
    it = last ? active_.erase(it) : std::next(it);
  }
  // The raw bytes go to a single request, whatever its CM, and are then gone.
  set.raw = std::exchange(raw_, std::nullopt);
  if (auto it = replies_.find(cm); it != replies_.end()) {
    set.reply = std::move(it->second);
    replies_.erase(it);
  }
  return set;
}

Bytes shape_reply(Bytes frame, const FaultSet& set) {
  // The frame ends with ETX and BCC, so ETX sits two bytes before the end.
  const std::size_t etx_at = frame.size() - 2;
  if (set.has(Fault::WrongCmEcho)) {
    frame[kCmEchoAt] ^= 0x01;
    restore_bcc(frame);
  }
  if (set.has(Fault::MissingEtx)) {
    frame[etx_at] = kNotEtx;
    restore_bcc(frame);
  }
  if (set.has(Fault::OversizedLength)) {
    frame[1] = kOversizedLength >> 8;
    frame[2] = kOversizedLength & 0xFF;
    restore_bcc(frame);
  }
  // WrongBcc comes after the faults that restore the BCC, so their recomputation cannot undo it.
  if (set.has(Fault::WrongBcc)) frame.back() ^= 0xFF;
  // Truncated cuts off ETX and BCC. It runs last, so it drops whatever the other faults wrote into
  // those bytes.
  if (set.has(Fault::Truncated)) frame.resize(etx_at);
  return frame;
}

}  // namespace readersim
