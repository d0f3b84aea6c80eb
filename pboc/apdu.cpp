/*
 * Sends commands through the APDU callback and handles both T=0 follow-ups: a 6C xx reply repeats
 * the command once with Le xx, and fetch_response turns 61 xx into GET RESPONSE through transmit.
 */
#include "apdu.h"

#include <algorithm>

#include "callbacks.h"

namespace ferro {

Command& Command::add(std::span<const std::uint8_t> bytes) {
  // Clamped to the space left, so bytes past capacity are dropped.
  const std::size_t count = std::min(bytes.size(), bytes_.size() - length_);
  std::copy_n(bytes.begin(), count, bytes_.begin() + length_);
  length_ += count;
  return *this;
}

bool Command::carries_le() const {
  // Example: Lc 3 means header 4, Lc 1, data 3 and Le 1, so length 9, which is 6 + 3.
  return length_ == 5 || (length_ > 5 && length_ == 6u + bytes_[4]);
}

Command Command::with_le(std::uint8_t le) const {
  Command corrected = *this;
  corrected.bytes_[length_ - 1] = le;
  return corrected;
}

namespace {

constexpr std::uint8_t kWrongLength = 0x6C;

int exchange(const Command& command, Reply& reply) {
  // Cleared first, so no bytes from an earlier reply survive.
  reply = Reply{};
  return callback_apdu(command.bytes(), reply);
}

}  // namespace

int transmit(const Command& command, Reply& reply) {
  if (const int result = exchange(command, reply)) return result;
  if (reply.length != 2 || reply.at(0) != kWrongLength || !command.carries_le()) return 0;
  return exchange(command.with_le(reply.at(1)), reply);
}

int fetch_response(Reply& reply) {
  if (reply.length != 2 || reply.at(0) != 0x61) return 0;
  return transmit(Command{0x00, 0xC0, 0x00, 0x00, reply.at(1)}, reply);
}

}  // namespace ferro
