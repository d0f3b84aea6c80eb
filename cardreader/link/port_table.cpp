/*
 * Keeps open serial ports in a process-wide slot table, one mutex guarding each access, and hands
 * out opaque handles. A handle packs the slot index plus one into its low 16 bits and the slot's
 * generation above them: a null handle never matches, and a handle to a closed or reused slot is
 * refused.
 */
#include "port_table.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace tarn {
namespace {

constexpr unsigned kIndexBits = 16;
constexpr std::uintptr_t kIndexMask = (1u << kIndexBits) - 1;

struct Slot {
  PortRef port;
  std::uintptr_t generation = 0;
};

std::mutex table_lock;
std::vector<Slot> slots;

// Index 2 with generation 3 gives (3 << 16) | 3 = 0x30003; once that slot is closed and reused,
// generation 4 gives 0x40003, so the old handle no longer matches.
std::uintptr_t encode(std::size_t index, std::uintptr_t generation) {
  return (generation << kIndexBits) | (index + 1);
}

Slot* slot_of(void* handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  const std::size_t index = (value & kIndexMask) - 1;
  if ((value & kIndexMask) == 0 || index >= slots.size()) return nullptr;
  Slot& slot = slots[index];
  return slot.port && encode(index, slot.generation) == value ? &slot : nullptr;
}

}  // namespace

void* add_port(std::unique_ptr<platform::SerialPort> port) {
  std::lock_guard guard(table_lock);
  std::size_t index = 0;
  while (index < slots.size() && slots[index].port) ++index;
  if (index == slots.size()) {
    if (index > kIndexMask - 1) return nullptr;
    slots.emplace_back();
  }
  Slot& slot = slots[index];
  slot.port = std::move(port);
  ++slot.generation;
  return reinterpret_cast<void*>(encode(index, slot.generation));
}

PortRef find_port(void* handle) {
  std::lock_guard guard(table_lock);
  const Slot* slot = slot_of(handle);
  return slot ? slot->port : nullptr;
}

bool close_port(void* handle) {
  PortRef port;
  {
    std::lock_guard guard(table_lock);
    Slot* slot = slot_of(handle);
    if (!slot) return false;
    port = std::move(slot->port);
  }
  return port->close();
}

}  // namespace tarn
