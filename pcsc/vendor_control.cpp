// The vendor control codes (tarn_ifd_control.h): what a kiosk session needs besides APDUs, the
// card's entry, moves and ejection, the magnetic stripe and the card position.
#include <algorithm>

#include "Tarn_DLL.h"
#include "reader.h"
#include "result_table.h"
#include "tarn_ifd_control.h"

namespace tarn_ifd {
namespace {

constexpr std::uint32_t kLongestEntry = 300000;  // ms; an unlimited entry would hold the line
constexpr std::string_view kEntryTargets = "123";
constexpr std::string_view kMoves = "12345";
constexpr std::string_view kTrackChoices = "012345";
constexpr std::uint8_t kAllTracks = '0';
constexpr std::size_t kStatusBytes = 8;  // position and 7 sensors

bool one_of(std::string_view allowed, std::uint8_t byte) {
  return byte != 0 && allowed.find(static_cast<char>(byte)) != std::string_view::npos;
}

std::uint32_t big_endian(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  for (const std::uint8_t b : bytes) value = value << 8 | b;
  return value;
}

}  // namespace

RESPONSECODE Reader::control(DWORD code, std::span<const std::uint8_t> in, std::uint8_t* out,
                             DWORD room, DWORD& returned) {
  std::lock_guard lock(mutex_);
  returned = 0;
  if (code == CM_IOCTL_GET_FEATURE_REQUEST) return IFD_SUCCESS;  // no PIN pad, no features
  if (code == TARN_IFD_CTL_STATUS) {
    if (!in.empty()) return IFD_NOT_SUPPORTED;
    return report_position(true, out, room, returned);
  }
  if (code == TARN_IFD_CTL_ENTER) {
    if (in.size() != 5 || !one_of(kEntryTargets, in[0])) return IFD_NOT_SUPPORTED;
    const std::uint32_t wait = big_endian(in.subspan(1));
    if (wait == 0 || wait > kLongestEntry) return IFD_NOT_SUPPORTED;
    const int result = call([&](void* port) { return Tarn_EnterCard(port, in[0], wait); });
    card_moved();
    if (result != TARN_OK) return outcome_of(result).code;
    return report_position(false, out, room, returned);
  }
  if (code == TARN_IFD_CTL_MOVE) {
    if (in.size() != 1 || !one_of(kMoves, in[0])) return IFD_NOT_SUPPORTED;
    const int result = call([&](void* port) { return Tarn_MoveCard(port, in[0]); });
    card_moved();
    if (result != TARN_OK) return outcome_of(result).code;
    return report_position(false, out, room, returned);
  }
  if (code == TARN_IFD_CTL_READ_STRIPE) {
    if (in.size() > 1 || (in.size() == 1 && !one_of(kTrackChoices, in[0])))
      return IFD_NOT_SUPPORTED;
    const int tracks = in.empty() ? kAllTracks : in[0];
    std::array<std::uint8_t, TARN_STRIPE_MAX> data{};
    int count = -1;
    const int result =
        call([&](void* port) { return Tarn_ReadMagcardDecode(port, tracks, &count, data.data()); });
    if (result != TARN_OK) return outcome_of(result).code;
    if (count < 0) return IFD_COMMUNICATION_ERROR;
    if (static_cast<DWORD>(count) > room) return IFD_ERROR_INSUFFICIENT_BUFFER;
    std::copy_n(data.begin(), count, out);
    returned = static_cast<DWORD>(count);
    return IFD_SUCCESS;
  }
  return IFD_NOT_SUPPORTED;
}

// The card position character, followed by the 7 sensor bytes when asked for.
RESPONSECODE Reader::report_position(bool with_sensors, std::uint8_t* out, DWORD room,
                                     DWORD& returned) {
  const DWORD size = with_sensors ? kStatusBytes : 1;
  if (room < size) return IFD_ERROR_INSUFFICIENT_BUFFER;
  std::array<std::uint8_t, kStatusBytes> status{};
  int result = call([&](void* port) { return Tarn_CheckCardPosition(port, status.data()); });
  if (result == TARN_OK && with_sensors)
    result = call([&](void* port) { return Tarn_CheckSensorStates(port, status.data() + 1); });
  if (result != TARN_OK) return outcome_of(result).code;
  position_ = status[0];
  position_at_ = Clock::now();
  std::copy_n(status.begin(), size, out);
  returned = size;
  return IFD_SUCCESS;
}

}  // namespace tarn_ifd
