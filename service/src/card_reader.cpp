#include "card_reader.h"

#include <boost/asio/post.hpp>

#include "Tarn_DLL.h"
#include "reader_port.h"
#include "result_codes.h"
#include "result_text.h"

namespace kiosk {
namespace {

// A card wait runs as short entries one after another, so that a stop (cancel, timeout) is seen
// within one slice: each slice ends with the library's own EOT, which makes the reader drop the
// held entry, so a card inserted after a cancel stays at the gate. A card that comes between two
// slices waits at the gate and the next slice takes it at once. (An EOT sent from another thread
// while a slice waits would take the reader's answer bytes from under the waiting receiver.)
constexpr std::chrono::milliseconds kEntrySlice{400};
// How often the service looks whether the customer took the card from the gate.
constexpr std::chrono::milliseconds kGatePoll{250};
constexpr int kEnterToHead = '1';

}  // namespace

bool card_inside(char position) {
  return position == TARN_POSITION_INSIDE || position == TARN_POSITION_CONTACTS ||
         position == TARN_POSITION_FIELD;
}

const char* media_of(char position) {
  switch (position) {
    case TARN_POSITION_NONE:
      return "notPresent";
    case TARN_POSITION_GATE:
      return "entering";
    case TARN_POSITION_INSIDE:
    case TARN_POSITION_CONTACTS:
    case TARN_POSITION_FIELD:
      return "present";
    default:
      return "unknown";
  }
}

const char* card_movement(char before, char after) {
  const bool was_inside = card_inside(before);
  if (!was_inside && (before == TARN_POSITION_GATE || before == TARN_POSITION_NONE) &&
      card_inside(after))
    return "inserted";
  if (was_inside && after == TARN_POSITION_GATE) return "ejected";
  if (was_inside && after == TARN_POSITION_NONE) return "retained";
  if (before == TARN_POSITION_GATE && after == TARN_POSITION_NONE) return "removed";
  return nullptr;
}

const char* place_of(char position) {
  switch (position) {
    case TARN_POSITION_GATE:
      return "gate";
    case TARN_POSITION_INSIDE:
      return "magneticHead";
    case TARN_POSITION_CONTACTS:
      return "contacts";
    case TARN_POSITION_FIELD:
      return "contactless";
    case TARN_POSITION_NONE:
      return "none";
    default:
      return "unknown";
  }
}

CardReader::CardReader(boost::asio::io_context& loop, ReaderPort port)
    : loop_(loop), where_(std::move(port)), gate_timer_(loop) {
  for (auto& p : chip_protocol) p = 0;
}

CardReader::~CardReader() {
  stop_workers();
  if (port_) Tarn_CommClose(port_);
}

void* CardReader::port() {
  if (!port_ && !where_.path.empty()) {
    port_ = tarn::open_reader_port(where_.path.c_str(), where_.baud);
    if (!port_) note_link(false);
  }
  return port_;
}

// The reader is reported back online once it answers on the opened port.
int CardReader::checked(int result) {
  if (!port_) return result;
  if (tarn::link_lost(result))
    drop_port();
  else
    note_link(true);
  return result;
}

// Nothing the reader held is known any more: it may have lost power with the link.
void CardReader::drop_port() {
  Tarn_CommClose(port_);
  port_ = nullptr;
  for (auto& p : chip_protocol) p = 0;
  position_ = 0;
  note_link(false);
}

// Common.StatusChangedEvent when the reader goes away and when it is back.
void CardReader::note_link(bool up) {
  if (link_down_.exchange(!up) == !up) return;
  telemetry().link_changed(name(), up);
  if (!broadcast) return;
  broadcast(unsolicited("Common.StatusChangedEvent",
                        {{"common", {{"device", up ? "online" : "offline"}}}}));
}

// A command that failed for the link (or for a reason that may hide a lost link) looks once more:
// a lost link drops the port, and the next command opens it again. One that succeeded shows the
// reader answering.
void CardReader::command_ended(const Completion& done) {
  if (!port_) return;
  if (done.code == CompletionCode::hardwareError || done.code == CompletionCode::deviceNotReady) {
    unsigned char answer = 0;
    checked(Tarn_CheckCardPosition(port_, &answer));
  } else if (done.ok()) {
    note_link(true);
  }
}

int CardReader::query_position(char& position) {
  unsigned char answer = 0;
  int r = checked(Tarn_CheckCardPosition(port(), &answer));
  // A handle from before the reader went away fails once; a reader back at its path answers on a
  // fresh one.
  if (tarn::link_lost(r) && r != TARN_E_NOPORT && port())
    r = checked(Tarn_CheckCardPosition(port(), &answer));
  if (r == TARN_OK) note_position(position = static_cast<char>(answer));
  return r;
}

void CardReader::note_position(char position) {
  if (position != TARN_POSITION_CONTACTS) chip_protocol[kContactSlot] = 0;
  if (position != TARN_POSITION_FIELD) chip_protocol[kContactlessSlot] = 0;
  const char before = position_.exchange(position);
  if (before == position) return;
  if (std::string_view(media_of(before)) != media_of(position))
    telemetry().media_changed(name(), media_of(position));
  if (const char* moved = card_movement(before, position)) telemetry().card_event(moved);
  if (broadcast) {
    if (std::string_view(media_of(before)) != media_of(position))
      broadcast(unsolicited("Common.StatusChangedEvent",
                            {{"cardReader", {{"media", media_of(position)}}}}));
    if (position == TARN_POSITION_NONE && before == TARN_POSITION_GATE)
      broadcast(unsolicited("CardReader.MediaRemovedEvent", {}));
  }
  if (position == TARN_POSITION_GATE) boost::asio::post(loop_, [this] { watch_gate(); });
}

// While the card waits at the gate, looks every kGatePoll whether the customer took it. The look
// runs on the control worker and only when no command holds the reader.
void CardReader::watch_gate() {
  if (watching_gate_) return;
  watching_gate_ = true;
  gate_timer_.expires_after(kGatePoll);
  gate_timer_.async_wait([this](const boost::system::error_code& error) {
    watching_gate_ = false;
    if (error || position_.load() != TARN_POSITION_GATE) return;
    auto look = std::make_shared<Job>(Command{"gate"}, [](std::string, bool) {});
    control().post(look, [this](Job&) {
      const std::unique_lock lock(in_use(), std::try_to_lock);
      char position = 0;
      if (lock) query_position(position);
      if (position_.load() == TARN_POSITION_GATE)
        boost::asio::post(loop_, [this] { watch_gate(); });
      return Completion{};
    });
  });
}

// The power of one chip interface: noCard without a card inside, unknown while the service does
// not know where the card is.
const char* CardReader::chip_power(int slot) const {
  const char position = position_.load();
  if (position == 0) return "unknown";
  if (!card_inside(position)) return "noCard";
  return chip_protocol[slot] ? "online" : "poweredOff";
}

json CardReader::status(bool fresh) {
  std::string device = "deviceBusy";
  char ignored = 0;
  if (fresh)
    device = query_position(ignored) == TARN_OK ? "online" : (port() ? "hardwareError" : "offline");
  const char position = position_.load();
  // chipPower is the contact chip's, the chip CardReader.ChipPower powers by default; the
  // contactless card's is reported beside it under "tarn".
  return {
      {"common", {{"device", device}}},
      {"cardReader",
       {{"media", media_of(position)},
        {"chipPower", chip_power(kContactSlot)},
        {"chipModule", device == "offline" ? "unknown" : "ok"}}},
      {"tarn",
       {{"position", place_of(position)},
        {"chipPower",
         {{"contact", chip_power(kContactSlot)}, {"contactless", chip_power(kContactlessSlot)}}}}}};
}

Completion CardReader::bring_card_to(char where) {
  char position = 0;
  if (const int r = query_position(position); r != TARN_OK)
    return reader_result("Tarn_CheckCardPosition", r);
  if (!card_inside(position))
    return Completion::command_error("noMedia", "no card inside the reader");
  if (position == where) return {};
  if (const int r = Tarn_MoveCard(port(), where); r != TARN_OK)
    return reader_result("Tarn_MoveCard", r);
  note_position(where);
  return {};
}

Completion CardReader::take_card_in(Job& job) {
  char position = 0;
  if (const int r = query_position(position); r != TARN_OK)
    return reader_result("Tarn_CheckCardPosition", r);
  if (card_inside(position)) return {};
  if (position != TARN_POSITION_GATE) job.event("CardReader.InsertCardEvent", json::object());
  Completion waited = wait_for_entry(job);
  if (!waited.ok()) return waited;
  job.event("CardReader.MediaInsertedEvent", json::object());
  return {};
}

Completion CardReader::wait_for_entry(Job& job) {
  using clock = std::chrono::steady_clock;
  const auto& timeout = job.command().timeout_ms;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeout);
  for (;;) {
    auto slice = kEntrySlice;
    if (timeout) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      if (left.count() <= 0) job.request_stop(StopReason::TimedOut);
      slice = std::min(slice, left);
    }
    if (job.stop_requested()) return job.stopped();
    const int r = Tarn_EnterCard(port(), kEnterToHead, static_cast<unsigned>(slice.count()));
    if (r == TARN_OK) {
      note_position(TARN_POSITION_INSIDE);
      return {};
    }
    if (r == TARN_E_ENTRY) continue;
    // The card came in just as a slice was cancelled: the next entry finds it inside.
    char now = 0;
    if (query_position(now) == TARN_OK && card_inside(now)) return {};
    return reader_result("Tarn_EnterCard", r);
  }
}

}  // namespace kiosk
