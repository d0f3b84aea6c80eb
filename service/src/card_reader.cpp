#include "card_reader.h"

#include <boost/asio/post.hpp>

#include "Tarn_DLL.h"
#include "result_codes.h"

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

bool inside(char position) {
  return position == '1' || position == '2' || position == '3';
}

}  // namespace

const char* media_of(char position) {
  switch (position) {
    case '5':
      return "notPresent";
    case '0':
      return "entering";
    case '1':
    case '2':
    case '3':
      return "present";
    default:
      return "unknown";
  }
}

const char* place_of(char position) {
  switch (position) {
    case '0':
      return "gate";
    case '1':
      return "magneticHead";
    case '2':
      return "contacts";
    case '3':
      return "contactless";
    case '5':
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
  if (!port_ && !where_.path.empty())
    port_ = where_.baud ? Tarn_CommOpenWithBaud(where_.path.c_str(), where_.baud)
                        : Tarn_CommOpen(where_.path.c_str());
  return port_;
}

int CardReader::query_position(char& position) {
  unsigned char answer = 0;
  const int r = Tarn_CheckCardPosition(port(), &answer);
  if (r == TARN_OK) note_position(position = static_cast<char>(answer));
  return r;
}

void CardReader::note_position(char position) {
  const char before = position_.exchange(position);
  if (before == position) return;
  if (broadcast) {
    if (std::string_view(media_of(before)) != media_of(position))
      broadcast(unsolicited("Common.StatusChangedEvent",
                            {{"cardReader", {{"media", media_of(position)}}}}));
    if (position == '5' && before == '0')
      broadcast(unsolicited("CardReader.MediaRemovedEvent", {}));
  }
  if (position == '0') boost::asio::post(loop_, [this] { watch_gate(); });
}

// While the card waits at the gate, looks every kGatePoll whether the customer took it. The look
// runs on the control worker and only when no command holds the reader.
void CardReader::watch_gate() {
  if (watching_gate_) return;
  watching_gate_ = true;
  gate_timer_.expires_after(kGatePoll);
  gate_timer_.async_wait([this](const boost::system::error_code& error) {
    watching_gate_ = false;
    if (error || position_.load() != '0') return;
    auto look = std::make_shared<Job>(Command{"gate"}, [](std::string, bool) {});
    control().post(look, [this](Job&) {
      const std::unique_lock lock(in_use(), std::try_to_lock);
      char position = 0;
      if (lock) query_position(position);
      if (position_.load() == '0') boost::asio::post(loop_, [this] { watch_gate(); });
      return Completion{};
    });
  });
}

json CardReader::status(bool fresh) {
  std::string device = "busy";
  char ignored = 0;
  if (fresh)
    device = query_position(ignored) == TARN_OK ? "online" : (port() ? "hardwareError" : "offline");
  const char position = position_.load();
  return {{"common", {{"device", device}}},
          {"cardReader",
           {{"media", media_of(position)},
            {"chipPower", chip_protocol[0] ? "online" : "powerOff"},
            {"tarnPosition", place_of(position)}}}};
}

Completion CardReader::bring_card_to(char where) {
  char position = 0;
  if (const int r = query_position(position); r != TARN_OK)
    return reader_result("Tarn_CheckCardPosition", r);
  if (!inside(position)) return Completion::command_error("noMedia", "no card inside the reader");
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
  if (inside(position)) return {};
  if (position != '0') job.event("CardReader.InsertCardEvent", json::object());
  Completion waited = wait_for_entry(job);
  if (waited.code != "success") return waited;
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
      note_position('1');
      return {};
    }
    if (r == TARN_E_ENTRY) continue;
    // The card came in just as a slice was cancelled: the next entry finds it inside.
    char now = 0;
    if (query_position(now) == TARN_OK && inside(now)) return {};
    return reader_result("Tarn_EnterCard", r);
  }
}

}  // namespace kiosk
