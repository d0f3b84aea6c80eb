/*
 * Turns a link status into the public result code for the receiver that ran, and names each status
 * for the diagnostic log. The order of the early returns matters: success and a null handle are
 * decided before the receiver is checked. So a card-entry call with no port still reports
 * TARN_E_NOPORT, while every other card-entry failure reports TARN_E_ENTRY.
 */
#include "link_status.h"

#include "Tarn_DLL.h"

namespace tarn {

int result_code(LinkStatus status, Receiver receiver) {
  using enum LinkStatus;
  if (status == Ok) return TARN_OK;
  if (status == NullHandle) return TARN_E_NOPORT;
  if (receiver == Receiver::CardEntry) return TARN_E_ENTRY;
  switch (status) {
    case UnknownHandle:
    case NoAck:
    case NotAck:
    case BadStx:
    case AckLineFailed:
      return TARN_E_NOACK;
    case Nak:
      return TARN_E_NAK;
    case HeaderTimeout:
    case HeaderLineFailed:
      // A missing header counts as a short-wait failure only under the short-reply receiver; the
      // other receivers report it as no reply.
      return receiver == Receiver::ShortReply ? TARN_E_SHORTWAIT : TARN_E_REPLY;
    case HeaderUnreadable:
      return TARN_E_HEADER;
    case EntryCancelled:
    case CancelUnanswered:
      return TARN_E_ENTRY;
    case RefusedWithoutCode:
      return TARN_E_FAMILY;
    // Reached by ReplyTooLarge, TextTooShort, BodyTimeout, BadBcc, WrongEcho, BodyLineFailed,
    // ReaderRefused, MissingEtx and ReplyDataRefused.
    default:  // a reply that arrived but cannot be used
      return TARN_E_REPLY;
  }
}

const char* status_name(LinkStatus status) {
  // The switch names every enumerator, so the fallback below is reached only by a value cast from
  // outside the enum.
  switch (status) {
    case LinkStatus::Ok:
      return "ok";
    case LinkStatus::NullHandle:
      return "null port handle";
    case LinkStatus::UnknownHandle:
      return "port closed or never opened";
    case LinkStatus::NoAck:
      return "no acknowledgement";
    case LinkStatus::NotAck:
      return "neither ACK nor NAK";
    case LinkStatus::Nak:
      return "NAK";
    case LinkStatus::HeaderTimeout:
      return "reply header time-out";
    case LinkStatus::HeaderUnreadable:
      return "reply header unreadable";
    case LinkStatus::BadStx:
      return "bad STX";
    case LinkStatus::ReplyTooLarge:
      return "reply too large for its buffer";
    case LinkStatus::TextTooShort:
      return "reply text too short";
    case LinkStatus::BodyTimeout:
      return "reply body time-out";
    case LinkStatus::BadBcc:
      return "bad BCC";
    case LinkStatus::WrongEcho:
      return "wrong CM echo";
    case LinkStatus::AckLineFailed:
      return "line hung up or unreadable before the acknowledgement";
    case LinkStatus::HeaderLineFailed:
      return "line hung up or unreadable awaiting the reply header";
    case LinkStatus::BodyLineFailed:
      return "line hung up or unreadable during the reply";
    case LinkStatus::EntryCancelled:
      return "card entry timed out, cancelled with EOT";
    case LinkStatus::CancelUnanswered:
      return "card entry timed out, EOT cancel unanswered";
    case LinkStatus::ReaderRefused:
      return "negative reply";
    case LinkStatus::RefusedWithoutCode:
      return "negative reply without error byte";
    case LinkStatus::MissingEtx:
      return "missing ETX";
    case LinkStatus::ReplyDataRefused:
      return "reply data refused";
  }
  return "unknown status";
}

}  // namespace tarn
