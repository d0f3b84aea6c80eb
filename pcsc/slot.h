// The slots of one reader as pcscd sees them: the contact station, the eight SIM/SAM sockets and
// the contactless antenna. pcscd names slot n "<FRIENDLYNAME> 00 0n".
#pragma once

#include <cstdint>
#include <optional>

namespace tarn_ifd {

enum class Interface { Contact, Sam, Contactless };

inline constexpr unsigned kSamSockets = 8;           // sockets "0" to "7"
inline constexpr unsigned kSlots = kSamSockets + 2;  // contact, SAM 0-7, contactless
inline constexpr unsigned kContactSlot = 0;
inline constexpr unsigned kFirstSamSlot = 1;
inline constexpr unsigned kContactlessSlot = kSamSockets + 1;

// The reader's card position characters of the card's two slots.
inline constexpr std::uint8_t kAtContacts = '2';
inline constexpr std::uint8_t kAtAntenna = '3';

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
