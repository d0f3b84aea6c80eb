// The slots of one reader as pcscd sees them: the contact station, the SIM/SAM sockets it exposes
// and the contactless antenna. pcscd names slot n "<FRIENDLYNAME> 00 0n".
#pragma once

#include <cstdint>
#include <optional>

#include "Tarn_DLL.h"
#include "reader_slots.h"

namespace tarn_ifd {

enum class Interface { Contact, Sam, Contactless };

inline constexpr unsigned kSamSockets = TARN_SAM_SOCKETS;
// SAM sockets a reader exposes unless its DEVICENAME asks for more (":sams=<n>"): pcscd holds 16
// slots in all, and with six sockets two readers fit.
inline constexpr unsigned kDefaultSams = 6;
inline constexpr unsigned kMaxSlots = kSamSockets + 2;  // contact, SAM 0-7, contactless
inline constexpr unsigned kContactSlot = tarn::slots::kContact;
inline constexpr unsigned kFirstSamSlot = tarn::slots::kFirstSam;

// The reader's card position characters of the card's two slots.
inline constexpr std::uint8_t kAtContacts = TARN_POSITION_CONTACTS;
inline constexpr std::uint8_t kAtAntenna = TARN_POSITION_FIELD;

struct Slot {
  Interface kind;
  unsigned socket = 0;  // SAM socket number (Interface::Sam only)
};

// The slots one reader exposes: the contact station, its first `sams` SAM sockets, then the
// contactless antenna.
struct SlotLayout {
  unsigned sams = kDefaultSams;

  unsigned count() const { return sams + 2; }
  unsigned contactless() const { return sams + 1; }
  // The slot of a slot number (the low 16 bits of a Lun); none past the last slot.
  std::optional<Slot> slot_of(unsigned number) const {
    if (number == kContactSlot) return Slot{Interface::Contact};
    if (number == contactless()) return Slot{Interface::Contactless};
    if (number < contactless()) return Slot{Interface::Sam, number - kFirstSamSlot};
    return std::nullopt;
  }
};

}  // namespace tarn_ifd
