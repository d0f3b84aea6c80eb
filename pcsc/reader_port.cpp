// The reader's port: opened at channel creation, closed when the link is really gone, and opened
// again by the next command that needs it. One bad or missing reply fails its own command only:
// the reader acted on the request, so it is never sent again; the port stays open as long as the
// reader still answers on it. A NAK says the reader did not act: that request is sent again.
#include <thread>

#include "Tarn_DLL.h"
#include "driver_log.h"
#include "reader.h"
#include "reader_port.h"
#include "result_table.h"
#include "result_text.h"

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
  port_ = tarn::open_reader_port(name_.port.c_str(), name_.baud);
  // One line when the port comes or goes, not one per attempt.
  if (port_)
    log_line(LogLevel::Info, "%s: port opened", name_.port.c_str());
  else if (!absent_)
    log_line(LogLevel::Error, "%s: the port cannot be opened; it is tried again on demand",
             name_.port.c_str());
  absent_ = !port_;
  return port_ != nullptr;
}

int Reader::call(const char* what, const std::function<int(void*)>& command) {
  if (!reopen()) return TARN_E_NOPORT;
  int result = command(port_);
  for (int resend = 0; result == TARN_E_NAK && resend < kNakResends; ++resend) {
    log_line(LogLevel::Info, "%s: %s: NAK, sent again", name_.port.c_str(), what);
    result = command(port_);
  }
  if (result == TARN_OK) return result;
  const char* port = name_.port.c_str();
  const char* text = tarn::result_text(result);
  if (!outcome_of(result).link_lost) {
    // A reader's refusal (no card, no chip, an entry slice without a card) is part of its work.
    log_line(result > 0 || result == TARN_E_ENTRY ? LogLevel::Debug : LogLevel::Error,
             "%s: %s failed: %s (%d)", port, what, text, result);
  } else if (still_answers()) {
    log_line(LogLevel::Error, "%s: %s failed: %s (%d); the reader still answers, sessions go on",
             port, what, text, result);
  } else {
    log_line(LogLevel::Error,
             "%s: %s failed: %s (%d); the reader does not answer: port closed, sessions end", port,
             what, text, result);
    drop_port();
  }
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
  for (unsigned slot = 0; slot < layout().count(); ++slot) forget(slot, true);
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
  log_line(LogLevel::Info, "%s: the card moved: its contact and contactless sessions end",
           name_.port.c_str());
  position_.reset();
  field_ = FieldChip::Unknown;
  forget(kContactSlot, true);
  forget(layout().contactless(), true);
}

Bytes Reader::atr(unsigned slot) {
  const auto lock = lock_after_presence();
  return slots_[slot].atr;
}

}  // namespace tarn_ifd
