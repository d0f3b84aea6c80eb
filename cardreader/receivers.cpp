#include "receivers.h"

#include <algorithm>

#include "frame.h"
#include "time/clock.h"

namespace tarn {
namespace {

constexpr long kAckWait = 800;
constexpr long kReplyWait = 7000;
constexpr long kShortHeaderWait = 1500;
constexpr long kByteWait = 800;
constexpr std::size_t kHeader = 3;
constexpr std::size_t kMinText = 3;  // status byte and both echoes

// What ended a wait that did not see its bytes: a wait fails at its limit, so one that gave up
// earlier met a hang-up or a line error.
struct WaitCauses {
  LinkStatus timeout;
  LinkStatus line_failed;
};

constexpr WaitCauses kAckCauses{LinkStatus::NoAck, LinkStatus::AckLineFailed};
constexpr WaitCauses kHeaderCauses{LinkStatus::HeaderTimeout, LinkStatus::HeaderLineFailed};
constexpr WaitCauses kBodyCauses{LinkStatus::BodyTimeout, LinkStatus::BodyLineFailed};

// Waits up to `limit_ms` (< 0: no limit) until `count` bytes are queued.
LinkStatus await(platform::SerialPort& port, std::size_t count, long limit_ms,
                 const WaitCauses& causes) {
  const std::uint64_t start = platform::tick_ms();
  if (port.wait_queued(count, limit_ms)) return LinkStatus::Ok;
  const bool timed_out = limit_ms >= 0 && platform::tick_ms() - start > std::uint64_t(limit_ms);
  return timed_out ? causes.timeout : causes.line_failed;
}

void send_byte(platform::SerialPort& port, std::uint8_t byte) {
  port.purge();
  port.write(&byte, 1);
}

// Reads one byte once it is queued within `limit_ms`.
LinkStatus next_byte(platform::SerialPort& port, long limit_ms, const WaitCauses& causes,
                     std::uint8_t& byte) {
  const LinkStatus waited = await(port, 1, limit_ms, causes);
  if (waited != LinkStatus::Ok) return waited;
  return port.read(&byte, 1) == 1 ? LinkStatus::Ok : causes.line_failed;
}

// Discards up to `count` bytes of a reply that will not be kept, so that they cannot be taken
// for the answer to the next command.
void drain(platform::SerialPort& port, std::size_t count) {
  std::uint8_t sink[256];
  while (count > 0 && port.wait_queued(1, kByteWait)) {
    const long got = port.read(sink, std::min(count, sizeof sink));
    if (got <= 0) return;
    count -= static_cast<std::size_t>(got);
  }
}

// Waits up to `limit_ms` for the reader's first answer to a request frame. A reply that came
// after its own command had given up can stand in front of it: such a frame is dropped and the
// wait goes on, so one slow reply does not also spoil the next command.
LinkStatus first_answer(platform::SerialPort& port, long limit_ms, std::uint8_t& byte) {
  const std::uint64_t start = platform::tick_ms();
  for (;;) {
    const long left = limit_ms - static_cast<long>(platform::tick_ms() - start);
    const LinkStatus got = next_byte(port, std::max(left, 0L), kAckCauses, byte);
    if (got != LinkStatus::Ok || byte != kStx) return got;
    std::uint8_t length[2];
    const LinkStatus waited = await(port, 2, kByteWait, kAckCauses);
    if (waited != LinkStatus::Ok) return waited;
    if (port.read(length, 2) != 2) return LinkStatus::AckLineFailed;
    drain(port, (static_cast<std::size_t>(length[0]) << 8 | length[1]) + 2);
  }
}

// ACK after the request frame, then ENQ.
LinkStatus acknowledged(platform::SerialPort& port, long limit_ms) {
  std::uint8_t first = 0;
  const LinkStatus got = first_answer(port, limit_ms, first);
  if (got != LinkStatus::Ok) return got;
  if (first == kNak) return LinkStatus::Nak;
  if (first != kAck) return LinkStatus::NotAck;
  send_byte(port, kEnq);
  return LinkStatus::Ok;
}

// Reads the 3-byte header and checks that the frame it announces fits the buffer and can hold
// status and echoes; a frame that does not is drained.
LinkStatus read_header(platform::SerialPort& port, Reply& reply) {
  if (port.read(reply.buffer().data(), kHeader) != static_cast<long>(kHeader))
    return LinkStatus::HeaderUnreadable;
  if (reply.at(0) != kStx) return LinkStatus::BadStx;
  const std::size_t text = reply.text_length();
  if (text >= kMinText && text + 5 <= reply.capacity()) return LinkStatus::Ok;
  drain(port, text + 2);
  return text < kMinText ? LinkStatus::TextTooShort : LinkStatus::ReplyTooLarge;
}

bool bcc_matches(const Reply& reply) {
  const std::size_t end = reply.text_length() + 4;
  return bcc(reply.bytes().first(end)) == reply.at(end);
}

// The card-entry wait ran out: cancel with EOT; the reader confirms with EOT.
LinkStatus cancel_entry(platform::SerialPort& port) {
  send_byte(port, kEot);
  std::uint8_t answer = 0;
  const LinkStatus got = next_byte(port, kReplyWait, kAckCauses, answer);
  return got == LinkStatus::Ok && answer == kEot ? LinkStatus::EntryCancelled
                                                 : LinkStatus::CancelUnanswered;
}

}  // namespace

LinkStatus receive_reply(platform::SerialPort& port, Reply& reply, HeaderWait wait) {
  LinkStatus status = acknowledged(port, kAckWait);
  const long header_wait = wait == HeaderWait::Short ? kShortHeaderWait : kReplyWait;
  if (status == LinkStatus::Ok) status = await(port, kHeader + 1, header_wait, kHeaderCauses);
  if (status == LinkStatus::Ok) status = read_header(port, reply);
  if (status != LinkStatus::Ok) return status;
  const std::size_t rest = reply.text_length() + 2;
  status = await(port, rest, kReplyWait, kBodyCauses);
  if (status != LinkStatus::Ok) return status;
  port.read(reply.buffer().data() + kHeader, rest);
  return bcc_matches(reply) ? LinkStatus::Ok : LinkStatus::BadBcc;
}

LinkStatus receive_card_entry(platform::SerialPort& port, Reply& reply, unsigned wait_ms) {
  LinkStatus status = acknowledged(port, kReplyWait);
  if (status != LinkStatus::Ok) return status;
  const long limit = wait_ms == 0 ? -1 : static_cast<long>(wait_ms);
  status = await(port, kHeader + 1, limit, kHeaderCauses);
  if (status == LinkStatus::HeaderTimeout) return cancel_entry(port);
  if (status == LinkStatus::HeaderLineFailed) {
    cancel_entry(port);
    return status;
  }
  status = read_header(port, reply);
  const std::size_t rest = reply.text_length() + 2;
  for (std::size_t i = 0; status == LinkStatus::Ok && i < rest; ++i)
    status = next_byte(port, kByteWait, kBodyCauses, reply.buffer()[kHeader + i]);
  return status;
}

}  // namespace tarn
