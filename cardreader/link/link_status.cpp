/*
 * Maps a link status to the public result code, and names it for the log. The receiver that ran
 * decides part of the mapping: card entry reports every failure except a null handle as
 * TARN_E_ENTRY.
 */
#include "link_status.h"

#include <iterator>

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
      return receiver == Receiver::ShortReply ? TARN_E_SHORTWAIT : TARN_E_REPLY;
    case HeaderUnreadable:
      return TARN_E_HEADER;
    case EntryCancelled:
    case CancelUnanswered:
      return TARN_E_ENTRY;
    case RefusedWithoutCode:
      return TARN_E_FAMILY;
    default:  // a reply that arrived but cannot be used
      return TARN_E_REPLY;
  }
}

const char* status_name(LinkStatus status) {
  // The enum value indexes the table directly, which the header's static_asserts keep in step; a
  // value cast from outside the enum gets the fallback text.
  const auto index = static_cast<std::size_t>(status);
  return index < std::size(kStatusNames) ? kStatusNames[index].name : "unknown status";
}

}  // namespace tarn
