// CardReader.ReadRawData: waits for a card when there is none, then reads the requested sources:
// the three stripe tracks, the contact chip's ATR and a memory chip's contents.
#include <array>
#include <string>
#include <vector>

#include "Tarn_DLL.h"
#include "card_reader.h"
#include "payload.h"
#include "result_codes.h"

namespace kiosk {
namespace {

constexpr int kAllTracks = '0';
constexpr int kContacts = TARN_POSITION_CONTACTS;

// found and missing build the per-source entries; delivered_anything later looks for status "ok"
// in them.
json found(const std::uint8_t* data, std::size_t size) {
  return {{"status", "ok"}, {"data", to_base64(data, size)}};
}
json missing() {
  return {{"status", "dataMissing"}};
}

// The decoded read gives each track's characters followed by a zero byte; an empty or unreadable
// track is the mark 60 00 (which the library turns into 65 00 at the first three offsets).
std::array<std::string, 3> split_tracks(const std::uint8_t* data, std::size_t size) {
  std::array<std::string, 3> tracks;
  std::size_t track = 0;
  // A zero byte ends the current track and bytes after the third zero are ignored; for
  // "AB\0`\0e\0" the tracks are "AB", "`" and "e", and the two marks are then cleared to empty.
  for (std::size_t i = 0; i < size && track < 3; ++i) {
    if (data[i] == 0)
      ++track;
    else
      tracks[track] += static_cast<char>(data[i]);
  }
  for (auto& t : tracks)
    if (t == "`" || t == "e") t.clear();
  return tracks;
}

// Reads the stripe into result["track1".."track3"] for the requested tracks.
Completion read_tracks(CardReader& reader, const std::array<bool, 3>& wanted, json& result) {
  std::vector<std::uint8_t> buffer(TARN_STRIPE_MAX);
  int count = 0;
  const int r = Tarn_ReadMagcardDecode(reader.port(), kAllTracks, &count, buffer.data());
  // Result '5' is taken as a read with no track data: the count is treated as 0, so every
  // requested track reports dataMissing.
  if (r != TARN_OK && r != '5') return reader_result("Tarn_ReadMagcardDecode", r);
  const auto tracks =
      split_tracks(buffer.data(), r == TARN_OK ? static_cast<std::size_t>(count) : 0);
  for (std::size_t k = 0; k < 3; ++k) {
    // Only the requested tracks get an entry, although the decode asks for all three.
    if (!wanted[k]) continue;
    const auto& t = tracks[k];
    result["track" + std::to_string(k + 1)] =
        t.empty() ? missing() : found(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
  }
  return {};
}

Completion read_chip(CardReader& reader, json& result) {
  if (Completion moved = reader.bring_card_to(kContacts); !moved.ok()) return moved;
  unsigned char protocol = 0, length = 0;
  std::array<unsigned char, TARN_ATR_MAX> atr{};
  const int r = Tarn_CpuCardColdReset(reader.port(), &protocol, atr.data(), &length);
  // '7' from the cold reset is reported as a missing chip rather than a failure, so the other
  // sources can still succeed.
  if (r == '7') {
    result["chip"] = json::array({missing()});
    return {};
  }
  if (r != TARN_OK) return reader_result("Tarn_CpuCardColdReset", r);
  // The protocol byte the reset reported is kept on the reader for its contact slot.
  reader.chip_protocol[kContactSlot] = static_cast<char>(protocol);
  result["chip"] = json::array({found(atr.data(), length)});
  return {};
}

// The memory chips that answer a reset without a password, with their size in bytes.
struct MemoryChip {
  const char* name;
  const char* read_name;
  int (*reset)(TARN_HANDLE);
  int (*read)(TARN_HANDLE, int, int, unsigned char*);
  int size;
};
// Tried in this order; the first chip whose reset succeeds is read, and a failed reset just moves
// on to the next.
constexpr std::array kMemoryChips{
    MemoryChip{"SLE4442", "Tarn_SLE4442Read", Tarn_SLE4442Reset, Tarn_SLE4442Read, 256},
    MemoryChip{"SLE4428", "Tarn_Sle4428Read", Tarn_Sle4428Reset, Tarn_Sle4428Read, 1024},
};
constexpr int kReadPiece = 128;

Completion read_memory_chip(CardReader& reader, json& result) {
  if (Completion moved = reader.bring_card_to(kContacts); !moved.ok()) return moved;
  for (const MemoryChip& chip : kMemoryChips) {
    if (chip.reset(reader.port()) != TARN_OK) continue;
    std::vector<unsigned char> data(chip.size);
    // Reads go in 128-byte pieces, 2 reads for 256 bytes and 8 for 1024; each size here is a
    // multiple of 128, so every piece lands inside data. A failed read ends the whole command.
    for (int at = 0; at < chip.size; at += kReadPiece)
      if (const int r = chip.read(reader.port(), at, kReadPiece, data.data() + at); r != TARN_OK)
        return reader_result(chip.read_name, r);
    result["memoryChip"] = found(data.data(), data.size());
    result["memoryChip"]["chip"] = chip.name;
    return {};
  }
  result["memoryChip"] = missing();
  return {};
}

bool delivered_anything(const json& result) {
  for (const auto& [key, value] : result.items()) {
    // The chip entry is an array, judged by its first element.
    const json& source = value.is_array() ? value.at(0) : value;
    if (source.value("status", "") == "ok") return true;
  }
  return false;
}

Completion read_raw_data(CardReader& reader, Job& job) {
  const Payload p(job.command().payload);
  const std::array<bool, 3> tracks{p.flag("track1", false), p.flag("track2", false),
                                   p.flag("track3", false)};
  const bool chip = p.flag("chip", false);
  const bool memory = p.flag("memoryChip", false);
  if (!tracks[0] && !tracks[1] && !tracks[2] && !chip && !memory)
    return Completion::failed(CompletionCode::invalidData, "payload asks for no data source");
  // The card is taken in before any read; a failure there ends the command.
  if (Completion in = reader.take_card_in(job); !in.ok()) return in;
  json result = json::object();
  // Sources are read in the order tracks, chip, memory chip; the first failure returns at once and
  // drops what was already read.
  if (tracks[0] || tracks[1] || tracks[2])
    if (Completion c = read_tracks(reader, tracks, result); !c.ok()) return c;
  if (chip)
    if (Completion c = read_chip(reader, result); !c.ok()) return c;
  if (memory)
    if (Completion c = read_memory_chip(reader, result); !c.ok()) return c;
  // With nothing ok, an InvalidMediaEvent is sent first, and the command error still carries each
  // source's status in its payload.
  if (!delivered_anything(result)) {
    job.event("CardReader.InvalidMediaEvent", json::object());
    Completion c =
        Completion::command_error("invalidMedia", "the card holds none of the data asked for");
    c.payload.update(result);
    return c;
  }
  return Completion::succeeded(result);
}

}  // namespace

void add_read_raw_data(CardReader& reader) {
  // The handler holds a reference, so the reader must outlive its command registrations.
  reader.add("CardReader.ReadRawData", Lane::Commands,
             [&reader](Job& job) { return read_raw_data(reader, job); });
}

}  // namespace kiosk
