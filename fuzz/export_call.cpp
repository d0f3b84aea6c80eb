/*
 * Builds the arguments for one fuzzed export call. It owns every buffer it hands out until it is
 * destroyed, so the export can write through them and damaged_canary can inspect the outputs
 * afterwards.
 */
#include "export_call.h"

#include <algorithm>

#include "byte_reader.h"

namespace fuzz {
namespace {

constexpr std::size_t kCanaries = 32;
constexpr long long kMaxInput = 64 * 1024;

std::uint8_t canary(std::size_t i) {
  // The 32 canary values all differ from each other. A run of one repeated byte written past the
  // end therefore changes at least one of them.
  return static_cast<std::uint8_t>(0xC5 ^ i);
}

}  // namespace

ExportCall::ExportCall(void* port, std::span<const std::uint8_t> arguments) : port_(port) {
  ByteReader reader(arguments);
  for (std::size_t i = 0; i < kArguments; ++i) {
    arguments_.push_back(static_cast<int>(reader.number(4)));
  }
}

int ExportCall::arg(std::size_t index) const {
  // at() throws std::out_of_range for an index of 8 or more; the constructor always fills all
  // eight slots.
  return arguments_.at(index);
}

const unsigned char* ExportCall::in(long long size) {
  if (next_is_null()) return nullptr;
  // A negative size becomes 0, which gives a zero-length allocation rather than null. Only
  // make_null produces a null input.
  const auto n = static_cast<std::size_t>(std::clamp(size, 0LL, kMaxInput));
  auto bytes = std::make_unique<std::uint8_t[]>(n);
  // Byte i holds i*7+1 truncated to eight bits: 1, 8, 15 and so on, with byte 37 holding 260-256 =
  // 4.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  inputs_.push_back(std::move(bytes));
  return inputs_.back().get();
}

unsigned char* ExportCall::out(std::size_t largest) {
  if (next_is_null()) return nullptr;
  // The export's writable area is the first largest bytes, set to zero by make_unique, and the
  // canaries follow directly after it. The pointer stays valid when outputs_ grows, because only
  // the unique_ptr moves, not the array it owns.
  auto bytes = std::make_unique<std::uint8_t[]>(largest + kCanaries);
  for (std::size_t i = 0; i < kCanaries; ++i) bytes[largest + i] = canary(i);
  outputs_.push_back({std::move(bytes), largest});
  return outputs_.back().bytes.get();
}

std::string ExportCall::damaged_canary() const {
  // k counts only the outputs actually handed out. A null buffer or an input requested earlier
  // shifts it away from the index given to make_null.
  for (std::size_t k = 0; k < outputs_.size(); ++k) {
    const Output& output = outputs_[k];
    for (std::size_t i = 0; i < kCanaries; ++i) {
      if (output.bytes[output.largest + i] != canary(i)) {
        return "output " + std::to_string(k) + " (largest " + std::to_string(output.largest) +
               " bytes) written at byte " + std::to_string(output.largest + i);
      }
    }
  }
  return {};
}

}  // namespace fuzz
