// Card presence per slot, from the reader's card position (contact and contactless slots) and
// from probing the SAM sockets. One position query serves every slot for a short while, and an
// empty SAM socket is probed again only now and then, so that pcscd's polling of all slots
// costs the line a few short exchanges a second.
#include <string_view>

#include "Tarn_DLL.h"
#include "driver_log.h"
#include "reader.h"
#include "result_table.h"

namespace tarn_ifd {
namespace {

constexpr auto kPositionFresh = std::chrono::milliseconds(200);
// A presence answer this old is not given again while the reader is busy: the check waits for the
// command in progress instead.
constexpr auto kAnswerFresh = std::chrono::milliseconds(200);
constexpr auto kSamRecheck = std::chrono::seconds(30);

constexpr std::string_view kKnownPositions = "01235";
constexpr std::size_t kContactSensor = 3;  // sensor 4: contact station
constexpr std::size_t kAntennaSensor = 4;  // sensor 5: antenna

// A position character the reader gives while the card moves is read from the sensors instead.
std::uint8_t position_from_sensors(const std::array<std::uint8_t, 7>& sensors,
                                   std::uint8_t position) {
  if (sensors[kContactSensor] == '1') return kAtContacts;
  if (sensors[kAntennaSensor] == '1') return kAtAntenna;
  return position;
}

const char* presence_text(RESPONSECODE answer) {
  if (answer == IFD_ICC_PRESENT) return "card present";
  if (answer == IFD_ICC_NOT_PRESENT) return "no card";
  return "the reader does not answer";
}

}  // namespace

RESPONSECODE Reader::presence(unsigned slot) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {  // busy with an exchange or a card entry
    if (Clock::now() - answered_at_[slot].load() < kAnswerFresh) return answers_[slot];
    lock_ahead(lock);
  }
  polling_ = true;
  const RESPONSECODE answer = check_presence(slot);
  polling_ = false;
  log_line(answer == answers_[slot] ? LogLevel::Poll : LogLevel::Info, "%s: slot %u: %s",
           name_.port.c_str(), slot, presence_text(answer));
  answers_[slot] = answer;
  answered_at_[slot] = Clock::now();
  return answer;
}

RESPONSECODE Reader::check_presence(unsigned slot) {
  const Slot where = *layout().slot_of(slot);
  std::optional<bool> present;
  if (where.kind == Interface::Sam) {
    present = sam_present(where.socket);
  } else if (const auto at = position()) {
    if (where.kind == Interface::Contact)
      present = *at == kAtContacts;
    else if (*at != kAtAntenna)
      present = false;
    else if (const auto chip = field_chip())
      present = *chip != FieldChip::None;
  }
  // A card lost with the link (found lost by this very check, too) is reported gone before the
  // link's errors, so that pcscd sees it leave.
  if (slots_[slot].lost) {
    slots_[slot].lost = false;
    return IFD_ICC_NOT_PRESENT;
  }
  // One failed query on a line that still works changes nothing: the last answer stands. pcscd
  // gives up a reader whose first check fails: a reader not plugged in yet starts empty.
  if (!present && (port_ || answered_at_[slot].load() == Clock::time_point{}))
    return answers_[slot];
  if (!present) return IFD_COMMUNICATION_ERROR;
  if (!*present) forget(slot, false);
  return *present ? IFD_ICC_PRESENT : IFD_ICC_NOT_PRESENT;
}

std::optional<std::uint8_t> Reader::position() {
  if (position_ && Clock::now() - position_at_ < kPositionFresh) return position_;
  std::uint8_t at = 0;
  if (call("position query", [&](void* port) { return Tarn_CheckCardPosition(port, &at); }) !=
      TARN_OK)
    return std::nullopt;
  if (kKnownPositions.find(static_cast<char>(at)) == std::string_view::npos) {
    std::array<std::uint8_t, 7> sensors{};
    if (call("sensor query",
             [&](void* port) { return Tarn_CheckSensorStates(port, sensors.data()); }) == TARN_OK)
      at = position_from_sensors(sensors, at);
  }
  keep_position(at);
  return position_;
}

// One position serves every slot's presence for kPositionFresh.
void Reader::keep_position(std::uint8_t at) {
  if (at != kAtAntenna) field_ = FieldChip::Unknown;
  position_ = at;
  position_at_ = Clock::now();
}

// Which chip answers in the field: a Type A power on, then a Type B one. Kept until the card
// leaves the antenna.
std::optional<Reader::FieldChip> Reader::field_chip() {
  if (field_ != FieldChip::Unknown) return field_;
  static_assert(TARN_TYPEB_POWER_MAX <= TARN_TYPEA_POWER_MAX);
  std::array<std::uint8_t, TARN_TYPEA_POWER_MAX> reply{};
  const auto probe = [&](auto power_on, FieldChip kind) -> std::optional<FieldChip> {
    const int result =
        call("contactless power on", [&](void* port) { return power_on(port, reply.data()); });
    if (result == TARN_OK) return kind;
    if (outcome_of(result).code == IFD_ICC_NOT_PRESENT) return FieldChip::None;
    return std::nullopt;
  };
  auto chip = probe(Tarn_CPUTypeACardPowerOn, FieldChip::TypeA);
  if (chip == FieldChip::None) chip = probe(Tarn_CPUTypeBCardPowerOn, FieldChip::TypeB);
  if (chip) field_ = *chip;
  return chip;
}

// A powered SAM is there; another socket is probed with a cold reset (and powered off again)
// when nothing is known of it or its last probe is old.
std::optional<bool> Reader::sam_present(unsigned socket) {
  const unsigned slot = kFirstSamSlot + socket;
  if (!slots_[slot].atr.empty()) return true;
  SamProbe& probe = sams_[socket];
  if (probe.present && Clock::now() - probe.at < kSamRecheck) return probe.present;
  int result = select_socket(socket);
  if (result == TARN_OK) {
    std::uint8_t protocol = 0;
    std::array<std::uint8_t, TARN_ATR_MAX> atr{};
    int length = 0;
    result = call("SAM probe", [&](void* port) {
      return Tarn_SimColdReset(port, &protocol, atr.data(), &length);
    });
    if (result == TARN_OK) call("SAM power off", Tarn_SimCardPowerOff);
  }
  const RESPONSECODE code = outcome_of(result).code;
  if (code != IFD_SUCCESS && code != IFD_ICC_NOT_PRESENT) return std::nullopt;
  probe = {code == IFD_SUCCESS, Clock::now()};
  return probe.present;
}

int Reader::select_socket(unsigned socket) {
  if (selected_socket_ == socket) return TARN_OK;
  const int result =
      call("SAM socket selection", [socket](void* port) { return Tarn_SimSelect(port, socket); });
  if (result == TARN_OK) selected_socket_ = socket;
  return result;
}

}  // namespace tarn_ifd
