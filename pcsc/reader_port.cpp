// The reader's port: opened at channel creation, closed when a command shows the link lost, and
// opened again by the next command that needs it.
#include "Tarn_DLL.h"
#include "reader.h"
#include "result_table.h"

namespace tarn_ifd {
namespace {

// Presence polling tries a port that cannot be opened at most this often, however many slots
// ask; an application's request tries at once.
constexpr auto kReopenPause = std::chrono::milliseconds(500);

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
  const int result = command(port_);
  if (outcome_of(result).link_lost) drop_port();
  return result;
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
  std::lock_guard lock(mutex_);
  return slots_[slot].atr;
}

}  // namespace tarn_ifd
