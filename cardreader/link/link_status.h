// What ended a conversation with the reader, named by its cause. The link layer reports this; one
// function turns it into the public result code, so callers see the codes they always saw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace tarn {

enum class LinkStatus : std::uint8_t {
  Ok,
  NullHandle,          // no port given
  UnknownHandle,       // the handle is closed or was never open
  NoAck,               // nothing came within the acknowledgement wait
  NotAck,              // the first answer was neither ACK nor NAK
  Nak,                 // the reader refused the request frame
  HeaderTimeout,       // ACK, ENQ, then no reply header within its wait
  HeaderUnreadable,    // the 3 header bytes could not be read
  BadStx,              // the reply header does not start with STX
  ReplyTooLarge,       // the announced reply does not fit the command's reply buffer
  TextTooShort,        // the announced text cannot hold status and both echoes
  BodyTimeout,         // the rest of the reply did not come within its wait
  BadBcc,              // the reply's BCC does not match
  WrongEcho,           // the reply echoes another command
  AckLineFailed,       // the line hung up or could not be read before the first answer
  HeaderLineFailed,    // the line hung up or could not be read awaiting the reply header
  BodyLineFailed,      // the line hung up or could not be read during the rest of the reply
  EntryCancelled,      // card entry: no card within the caller's wait, cancelled with EOT
  CancelUnanswered,    // card entry: the reader did not confirm the EOT cancel
  ReaderRefused,       // negative reply with an error byte
  RefusedWithoutCode,  // negative reply with error byte 0, or another status byte
  MissingEtx,          // the command refused reply data that does not end with ETX
  ReplyDataRefused,    // the command could not hand the reply data over (the last status)
};

// Each status with the cause as the diagnostic log names it ("no acknowledgement", "bad BCC"),
// in the enum's order: a status added above gets its line here.
struct StatusName {
  LinkStatus status;
  const char* name;
};
inline constexpr StatusName kStatusNames[] = {
    {LinkStatus::Ok, "ok"},
    {LinkStatus::NullHandle, "null port handle"},
    {LinkStatus::UnknownHandle, "port closed or never opened"},
    {LinkStatus::NoAck, "no acknowledgement"},
    {LinkStatus::NotAck, "neither ACK nor NAK"},
    {LinkStatus::Nak, "NAK"},
    {LinkStatus::HeaderTimeout, "reply header time-out"},
    {LinkStatus::HeaderUnreadable, "reply header unreadable"},
    {LinkStatus::BadStx, "bad STX"},
    {LinkStatus::ReplyTooLarge, "reply too large for its buffer"},
    {LinkStatus::TextTooShort, "reply text too short"},
    {LinkStatus::BodyTimeout, "reply body time-out"},
    {LinkStatus::BadBcc, "bad BCC"},
    {LinkStatus::WrongEcho, "wrong CM echo"},
    {LinkStatus::AckLineFailed, "line hung up or unreadable before the acknowledgement"},
    {LinkStatus::HeaderLineFailed, "line hung up or unreadable awaiting the reply header"},
    {LinkStatus::BodyLineFailed, "line hung up or unreadable during the reply"},
    {LinkStatus::EntryCancelled, "card entry timed out, cancelled with EOT"},
    {LinkStatus::CancelUnanswered, "card entry timed out, EOT cancel unanswered"},
    {LinkStatus::ReaderRefused, "negative reply"},
    {LinkStatus::RefusedWithoutCode, "negative reply without error byte"},
    {LinkStatus::MissingEtx, "missing ETX"},
    {LinkStatus::ReplyDataRefused, "reply data refused"},
};

constexpr bool status_names_in_order() {
  for (std::size_t i = 0; i < std::size(kStatusNames); ++i)
    if (static_cast<std::size_t>(kStatusNames[i].status) != i) return false;
  return true;
}
static_assert(status_names_in_order(), "kStatusNames follows the order of LinkStatus");
static_assert(std::size(kStatusNames) == static_cast<std::size_t>(LinkStatus::ReplyDataRefused) + 1,
              "every LinkStatus has a name");

// Which receiver ran: the codes of a failure depend on it.
enum class Receiver { Reply, ShortReply, CardEntry };

// The public result code of a failed link status (0 for Ok). Statuses after the reply arrived
// (reader refusals, refused reply data) carry codes of their own and are not mapped here.
int result_code(LinkStatus status, Receiver receiver);

// The name of the status's cause, from the table above.
const char* status_name(LinkStatus status);

}  // namespace tarn
