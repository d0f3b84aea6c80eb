// The IFD handler entry points that pcscd calls. A Lun's high 16 bits choose the reader (one per
// reader.conf entry that names this driver), its low 16 bits the slot. pcscd opens and closes
// the channel once per slot: the first opening opens the port, the last closing closes it.
#include <algorithm>
#include <cstring>
#include <memory>

#include "driver_log.h"
#include "reader.h"

namespace tarn_ifd {
namespace {

constexpr unsigned kMaxReaders = 4;
constexpr unsigned kPcscdSlots = 16;  // pcscd's reader contexts (PCSCLITE_MAX_READERS_CONTEXTS)

struct Entry {
  std::shared_ptr<Reader> reader;
  unsigned channels = 0;  // slots that pcscd opened
};

std::mutex registry_mutex;
std::array<Entry, kMaxReaders> readers;

unsigned reader_index(DWORD lun) {
  return static_cast<unsigned>(lun >> 16);
}
unsigned slot_number(DWORD lun) {
  return static_cast<unsigned>(lun & 0xFFFF);
}

// The reader of a Lun whose slot exists; none otherwise.
std::shared_ptr<Reader> reader_of(DWORD lun) {
  if (reader_index(lun) >= kMaxReaders) return nullptr;
  std::lock_guard lock(registry_mutex);
  const auto& reader = readers[reader_index(lun)].reader;
  return reader && reader->layout().slot_of(slot_number(lun)) ? reader : nullptr;
}

RESPONSECODE create(DWORD lun, const std::optional<DeviceName>& name) {
  if (!name) {
    log_line(LogLevel::Critical, "DEVICENAME refused: a port, \":<baud>\", \":sams=<0-8>\"");
    return IFD_COMMUNICATION_ERROR;
  }
  if (reader_index(lun) >= kMaxReaders) {
    log_line(LogLevel::Critical, "%s: left out: the driver serves %u readers at most",
             name->port.c_str(), kMaxReaders);
    return IFD_COMMUNICATION_ERROR;
  }
  if (!SlotLayout{name->sams}.slot_of(slot_number(lun))) return IFD_COMMUNICATION_ERROR;
  std::lock_guard lock(registry_mutex);
  Entry& entry = readers[reader_index(lun)];
  // A reader that is not plugged in yet is opened by the first command that needs it.
  if (!entry.reader) {
    entry.reader = std::make_shared<Reader>(*name);
    entry.reader->open();
  }
  ++entry.channels;
  return IFD_SUCCESS;
}

// The slots of a reader, after a line in pcscd's log when the readers so far need more slots
// than pcscd holds: pcscd leaves the rest out.
unsigned slots_of(DWORD lun) {
  std::lock_guard lock(registry_mutex);
  unsigned all = 0;
  for (const Entry& entry : readers)
    if (entry.reader) all += entry.reader->layout().count();
  const auto& reader = readers[reader_index(lun)].reader;
  const unsigned own = reader ? reader->layout().count() : SlotLayout{}.count();
  if (all > kPcscdSlots)
    log_line(LogLevel::Critical,
             "the readers of this driver expose %u slots, pcscd holds %u: the slots past them are "
             "left out (expose fewer SAM sockets with \":sams=<n>\" in DEVICENAME)",
             all, kPcscdSlots);
  return own;
}

RESPONSECODE give_byte(PDWORD length, PUCHAR value, unsigned char byte) {
  if (*length < 1) return IFD_ERROR_INSUFFICIENT_BUFFER;
  value[0] = byte;
  *length = 1;
  return IFD_SUCCESS;
}

}  // namespace
}  // namespace tarn_ifd

using namespace tarn_ifd;

extern "C" {

RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName) {
  return create(Lun, DeviceName ? parse_device_name(DeviceName) : std::nullopt);
}

RESPONSECODE IFDHCreateChannel(DWORD Lun, DWORD Channel) {
  return create(Lun, channel_device(Channel));
}

RESPONSECODE IFDHCloseChannel(DWORD Lun) {
  if (reader_index(Lun) >= kMaxReaders) return IFD_COMMUNICATION_ERROR;
  std::shared_ptr<Reader> closing;  // the port closes outside the registry lock
  {
    std::lock_guard lock(registry_mutex);
    Entry& entry = readers[reader_index(Lun)];
    if (!entry.reader) return IFD_COMMUNICATION_ERROR;
    if (--entry.channels == 0) closing.swap(entry.reader);
  }
  return IFD_SUCCESS;
}

RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length, PUCHAR Value) {
  if (!Length || !Value) return IFD_COMMUNICATION_ERROR;
  switch (Tag) {
    case TAG_IFD_SLOTS_NUMBER:
      if (reader_index(Lun) >= kMaxReaders) return IFD_COMMUNICATION_ERROR;
      return give_byte(Length, Value, static_cast<unsigned char>(slots_of(Lun)));
    case TAG_IFD_SIMULTANEOUS_ACCESS:
      return give_byte(Length, Value, kMaxReaders);
    case TAG_IFD_THREAD_SAFE:       // readers have locks of their own
    case TAG_IFD_SLOT_THREAD_SAFE:  // the reader's lock serialises its slots
      return give_byte(Length, Value, 1);
    case TAG_IFD_ATR:
    case SCARD_ATTR_ATR_STRING: {
      const auto reader = reader_of(Lun);
      if (!reader) return IFD_COMMUNICATION_ERROR;
      const Bytes atr = reader->atr(slot_number(Lun));
      if (*Length < atr.size()) return IFD_ERROR_INSUFFICIENT_BUFFER;
      std::copy(atr.begin(), atr.end(), Value);
      *Length = static_cast<DWORD>(atr.size());
      return IFD_SUCCESS;
    }
    default:
      return IFD_ERROR_TAG;
  }
}

RESPONSECODE IFDHSetCapabilities(DWORD, DWORD, DWORD, PUCHAR) {
  return IFD_ERROR_TAG;
}

RESPONSECODE IFDHSetProtocolParameters(DWORD Lun, DWORD Protocol, UCHAR, UCHAR, UCHAR, UCHAR) {
  const auto reader = reader_of(Lun);
  return reader ? reader->set_protocol(slot_number(Lun), Protocol) : IFD_COMMUNICATION_ERROR;
}

RESPONSECODE IFDHPowerICC(DWORD Lun, DWORD Action, PUCHAR Atr, PDWORD AtrLength) {
  if (!Atr || !AtrLength) return IFD_COMMUNICATION_ERROR;
  *AtrLength = 0;
  const auto reader = reader_of(Lun);
  if (!reader) return IFD_COMMUNICATION_ERROR;
  Bytes atr;
  const RESPONSECODE code = reader->power(slot_number(Lun), Action, atr);
  std::copy(atr.begin(), atr.end(), Atr);
  *AtrLength = static_cast<DWORD>(atr.size());
  return code;
}

RESPONSECODE IFDHTransmitToICC(DWORD Lun, SCARD_IO_HEADER SendPci, PUCHAR TxBuffer, DWORD TxLength,
                               PUCHAR RxBuffer, PDWORD RxLength, PSCARD_IO_HEADER RecvPci) {
  if (!RxLength) return IFD_COMMUNICATION_ERROR;
  const auto reader = reader_of(Lun);
  if (!reader || !TxBuffer || !RxBuffer) {
    *RxLength = 0;
    return IFD_COMMUNICATION_ERROR;
  }
  const RESPONSECODE code = reader->transmit(slot_number(Lun), SendPci.Protocol,
                                             std::span(TxBuffer, TxLength), RxBuffer, *RxLength);
  if (RecvPci) RecvPci->Protocol = SendPci.Protocol;
  return code;
}

RESPONSECODE IFDHControl(DWORD Lun, DWORD dwControlCode, PUCHAR TxBuffer, DWORD TxLength,
                         PUCHAR RxBuffer, DWORD RxLength, LPDWORD pdwBytesReturned) {
  if (!pdwBytesReturned) return IFD_COMMUNICATION_ERROR;
  *pdwBytesReturned = 0;
  const auto reader = reader_of(Lun);
  if (!reader || (TxLength && !TxBuffer) || (RxLength && !RxBuffer)) return IFD_COMMUNICATION_ERROR;
  return reader->control(slot_number(Lun), dwControlCode,
                         std::span<const std::uint8_t>(TxBuffer, TxLength), RxBuffer, RxLength,
                         *pdwBytesReturned);
}

RESPONSECODE IFDHICCPresence(DWORD Lun) {
  const auto reader = reader_of(Lun);
  return reader ? reader->presence(slot_number(Lun)) : IFD_COMMUNICATION_ERROR;
}

}  // extern "C"
