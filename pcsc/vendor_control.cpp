// The vendor control codes (tarn_ifd_control.h): what a kiosk session needs besides APDUs, the
// card's entry, moves and ejection, the magnetic stripe and the card position. The codes that
// move the card or read its stripe come only through the contact slot, so that a client holding
// that slot exclusively keeps the card to itself (pcscd lets no other client connect to it).
#include <algorithm>

#include "Tarn_DLL.h"
#include "driver_log.h"
#include "reader.h"
#include "result_table.h"
#include "tarn_ifd_control.h"

namespace tarn_ifd {
namespace {

// ms; a customer who has not presented the card within a minute has walked away.
constexpr std::uint32_t kLongestEntry = 60000;
// The entry waits in slices of this length with the reader's lock let go between them, so that
// the other slots' exchanges and presence checks go on while the reader waits for a card.
constexpr std::uint32_t kEntrySlice = 100;
constexpr std::string_view kEntryTargets = "123";
constexpr std::string_view kMoves = "12345";
constexpr std::string_view kTrackChoices = "012345";
constexpr std::string_view kCardInside = "123";
constexpr std::uint8_t kAllTracks = '0';
constexpr std::size_t kStatusBytes = 8;  // position and 7 sensors
// The reader's mark of an empty track; the stripe's characters never take this value.
constexpr std::uint8_t kEmptyTrackMark = 0x60;
constexpr std::uint8_t kEmptyTrack = 'e';

bool one_of(std::string_view allowed, std::uint8_t byte) {
  return byte != 0 && allowed.find(static_cast<char>(byte)) != std::string_view::npos;
}

std::uint32_t big_endian(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  for (const std::uint8_t b : bytes) value = value << 8 | b;
  return value;
}

// Every track of the decoded stripe (each followed by 00) that holds only the reader's empty mark
// becomes "e", wherever it lies.
void mark_empty_tracks(std::span<std::uint8_t> tracks) {
  bool track_start = true;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const bool alone = i + 1 < tracks.size() && tracks[i + 1] == 0x00;
    if (track_start && alone && tracks[i] == kEmptyTrackMark) tracks[i] = kEmptyTrack;
    track_start = tracks[i] == 0x00;
  }
}

}  // namespace

RESPONSECODE Reader::control(unsigned slot, DWORD code, std::span<const std::uint8_t> in,
                             std::uint8_t* out, DWORD room, DWORD& returned) {
  returned = 0;
  if (code == CM_IOCTL_GET_FEATURE_REQUEST) return IFD_SUCCESS;  // no PIN pad, no features
  if (code == TARN_IFD_CTL_STATUS) {
    if (!in.empty()) return IFD_NOT_SUPPORTED;
    const auto lock = lock_after_presence();
    return report_position(true, out, room, returned);
  }
  const bool moves = code == TARN_IFD_CTL_ENTER || code == TARN_IFD_CTL_MOVE;
  if (!moves && code != TARN_IFD_CTL_READ_STRIPE) return IFD_NOT_SUPPORTED;
  if (slot != kContactSlot) {
    log_line(LogLevel::Error,
             "%s: control code %#lx refused on slot %u: the card is moved and read only through "
             "the contact slot",
             name_.port.c_str(), static_cast<unsigned long>(code), slot);
    return IFD_NOT_SUPPORTED;
  }
  if (moves && room < 1) return IFD_ERROR_INSUFFICIENT_BUFFER;
  if (code == TARN_IFD_CTL_ENTER) {
    if (in.size() != 5 || !one_of(kEntryTargets, in[0])) return IFD_NOT_SUPPORTED;
    const std::uint32_t wait = big_endian(in.subspan(1));
    if (wait == 0 || wait > kLongestEntry) return IFD_NOT_SUPPORTED;
    return enter(in[0], wait, out, returned);
  }
  if (code == TARN_IFD_CTL_MOVE) {
    if (in.size() != 1 || !one_of(kMoves, in[0])) return IFD_NOT_SUPPORTED;
    const auto lock = lock_after_presence();
    const auto before = query_position();
    return moved(before, call("card move", [&](void* port) { return Tarn_MoveCard(port, in[0]); }),
                 out, returned);
  }
  if (in.size() > 1 || (in.size() == 1 && !one_of(kTrackChoices, in[0]))) return IFD_NOT_SUPPORTED;
  const auto lock = lock_after_presence();
  return read_stripe(in.empty() ? kAllTracks : in[0], out, room, returned);
}

// Slices of the entry until a card comes or the time is up. A card already inside is not taken
// in again: its position is the answer. A card that comes just as a slice is cancelled is found
// inside by the position query after the next slice.
RESPONSECODE Reader::enter(std::uint8_t target, std::uint32_t wait, std::uint8_t* out,
                           DWORD& returned) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait);
  std::optional<std::uint8_t> before;
  {
    const auto lock = lock_after_presence();
    before = query_position();
    if (before && one_of(kCardInside, *before)) return moved(before, TARN_E_ENTRY, out, returned);
  }
  for (;;) {
    auto lock = lock_after_presence();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const auto slice = static_cast<unsigned>(std::clamp<long long>(left, 1, kEntrySlice));
    const int result =
        call("card entry", [&](void* port) { return Tarn_EnterCard(port, target, slice); });
    if (result != TARN_E_ENTRY || left <= kEntrySlice) return moved(before, result, out, returned);
    let_waiting_commands_go(lock);
  }
}

// After a card entry or move: the position it left the card in. The sessions of the card end only
// when it is somewhere else now (a refused move, or a move to where it already was, keeps them).
RESPONSECODE Reader::moved(std::optional<std::uint8_t> before, int result, std::uint8_t* out,
                           DWORD& returned) {
  const auto after = query_position();
  if (!before || !after || *after != *before) card_moved();
  if (after) keep_position(*after);  // card_moved() forgot it
  const bool inside = after && one_of(kCardInside, *after);
  if (result != TARN_OK && !(result == TARN_E_ENTRY && inside)) return outcome_of(result).code;
  if (!after) return IFD_COMMUNICATION_ERROR;
  out[0] = *after;
  returned = 1;
  return IFD_SUCCESS;
}

// The card position as the reader gives it now, kept for presence; none when the reader does not
// answer.
std::optional<std::uint8_t> Reader::query_position() {
  std::uint8_t at = 0;
  if (call("position query", [&](void* port) { return Tarn_CheckCardPosition(port, &at); }) !=
      TARN_OK)
    return std::nullopt;
  keep_position(at);
  return at;
}

RESPONSECODE Reader::read_stripe(int tracks, std::uint8_t* out, DWORD room, DWORD& returned) {
  std::array<std::uint8_t, TARN_STRIPE_MAX> data{};
  int count = -1;
  const int result = call("stripe read", [&](void* port) {
    return Tarn_ReadMagcardDecode(port, tracks, &count, data.data());
  });
  if (result != TARN_OK) return outcome_of(result).code;
  if (count < 0 || static_cast<std::size_t>(count) > data.size()) return IFD_COMMUNICATION_ERROR;
  if (static_cast<DWORD>(count) > room) return IFD_ERROR_INSUFFICIENT_BUFFER;
  mark_empty_tracks(std::span(data).first(count));
  std::copy_n(data.begin(), count, out);
  returned = static_cast<DWORD>(count);
  return IFD_SUCCESS;
}

// The card position character, followed by the 7 sensor bytes when asked for.
RESPONSECODE Reader::report_position(bool with_sensors, std::uint8_t* out, DWORD room,
                                     DWORD& returned) {
  const DWORD size = with_sensors ? kStatusBytes : 1;
  if (room < size) return IFD_ERROR_INSUFFICIENT_BUFFER;
  std::array<std::uint8_t, kStatusBytes> status{};
  int result = call("position query",
                    [&](void* port) { return Tarn_CheckCardPosition(port, status.data()); });
  if (result == TARN_OK && with_sensors)
    result = call("sensor query",
                  [&](void* port) { return Tarn_CheckSensorStates(port, status.data() + 1); });
  if (result != TARN_OK) return outcome_of(result).code;
  keep_position(status[0]);
  std::copy_n(status.begin(), size, out);
  returned = size;
  return IFD_SUCCESS;
}

}  // namespace tarn_ifd
