// The reader's port: opened at channel creation, closed when the link is really gone, and opened
// again by the next command that needs it. One bad or missing reply fails its own command only:
// the reader acted on the request, so it is never sent again; the port stays open as long as the
// reader still answers on it. A NAK says the reader did not act: that request is sent again.
#include <thread>

#include "Tarn_DLL.h"
#include "reader.h"
#include "result_table.h"

namespace tarn_ifd {
namespace {

// Presence polling tries a port that cannot be opened at most this often, however many slots
// ask; an application's request tries at once.
constexpr auto kReopenPause = std::chrono::milliseconds(500);
constexpr int kNakResends = 2;
// After a failed conversation, the reader is asked for the card position this many times; a late
// reply of the failed command may still be arriving, so the tries are a short pause apart.
constexpr int kLinkProbes = 3;
constexpr auto kProbePause = std::chrono::milliseconds(100);

void* open_port(const DeviceName& name) {
  return name.baud ? Tarn_CommOpenWithBaud(name.port.c_str(), name.baud)
                   : Tarn_CommOpen(name.port.c_str());
}

}  // namespace

Reader::Reader(DeviceName name) : name_(std::move(name)) {
  for (auto& answer : answers_) answer = IFD_ICC_NOT_PRESENT;
}

Reader::~Reader() {
  if (port_) Tarn_CommClose(port_);
}

bool Reader::open() {
  std::lock_guard lock(mutex_);
  return reopen();
}

bool Reader::reopen() {
  if (port_) return true;
  const auto now = Clock::now();
  if (polling_ && now - last_open_ < kReopenPause) return false;
  last_open_ = now;
  port_ = open_port(name_);
  return port_ != nullptr;
}

int Reader::call(const std::function<int(void*)>& command) {
  if (!reopen()) return TARN_E_NOPORT;
  int result = command(port_);
  for (int resend = 0; result == TARN_E_NAK && resend < kNakResends; ++resend)
    result = command(port_);
  if (outcome_of(result).link_lost && !still_answers()) drop_port();
  return result;
}

bool Reader::still_answers() {
  for (int probe = 0; probe < kLinkProbes; ++probe) {
    if (probe > 0) std::this_thread::sleep_for(kProbePause);
    std::uint8_t at = 0;
    const int result = Tarn_CheckCardPosition(port_, &at);
    if (result == TARN_OK) return true;
  }
  return false;
}

// The reader may have lost power with the link: nothing it held is known any more.
void Reader::drop_port() {
  Tarn_CommClose(port_);
  port_ = nullptr;
  position_.reset();
  field_ = FieldChip::Unknown;
  selected_socket_.reset();
  for (auto& sam : sams_) sam = {};
  for (unsigned slot = 0; slot < kSlots; ++slot) forget(slot, true);
}

// report_absent: the card's power went without pcscd knowing; a card that pcscd saw (powered or
// not) is reported gone at the next presence check, so that pcscd starts afresh with it.
void Reader::forget(unsigned slot, bool report_absent) {
  SlotState& state = slots_[slot];
  if (report_absent && (!state.atr.empty() || answers_[slot] == IFD_ICC_PRESENT)) state.lost = true;
  state.atr.clear();
}

// The card went somewhere else: the reader cut the chip's power on the way.
void Reader::card_moved() {
  position_.reset();
  field_ = FieldChip::Unknown;
  forget(kContactSlot, true);
  forget(kContactlessSlot, true);
}

Bytes Reader::atr(unsigned slot) {
  const auto lock = lock_after_presence();
  return slots_[slot].atr;
}

}  // namespace tarn_ifd
