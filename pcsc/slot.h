// The slots of one reader as pcscd sees them: the contact station, the eight SIM/SAM sockets and
// the contactless antenna. pcscd names slot n "<FRIENDLYNAME> 00 0n".
#pragma once

#include <cstdint>
#include <optional>

#include "Tarn_DLL.h"
#include "reader_slots.h"

namespace tarn_ifd {

enum class Interface { Contact, Sam, Contactless };

inline constexpr unsigned kSamSockets = TARN_SAM_SOCKETS;
inline constexpr unsigned kSlots = tarn::slots::kCount;
inline constexpr unsigned kContactSlot = tarn::slots::kContact;
inline constexpr unsigned kFirstSamSlot = tarn::slots::kFirstSam;
inline constexpr unsigned kContactlessSlot = tarn::slots::kContactless;

// The reader's card position characters of the card's two slots.
inline constexpr std::uint8_t kAtContacts = TARN_POSITION_CONTACTS;
inline constexpr std::uint8_t kAtAntenna = TARN_POSITION_FIELD;

struct Slot {
  Interface kind;
  unsigned socket = 0;  // SAM socket number (Interface::Sam only)
};

// The slot of a slot number (the low 16 bits of a Lun); none past the last slot.
inline std::optional<Slot> slot_of(unsigned number) {
  if (number == kContactSlot) return Slot{Interface::Contact};
  if (number == kContactlessSlot) return Slot{Interface::Contactless};
  if (number < kContactlessSlot) return Slot{Interface::Sam, number - kFirstSamSlot};
  return std::nullopt;
}

}  // namespace tarn_ifd
