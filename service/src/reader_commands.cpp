// Status, capabilities and card transport of the card-reader endpoint.
#include <array>
#include <mutex>

#include "Tarn_DLL.h"
#include "capabilities.h"
#include "card_reader.h"
#include "payload.h"
#include "result_codes.h"

namespace kiosk {
namespace {

constexpr const char* kRetainUnit = "unit1";

const std::vector<std::string> kEvents{
    "Common.StatusChangedEvent",    "CardReader.InsertCardEvent",   "CardReader.MediaInsertedEvent",
    "CardReader.InvalidMediaEvent", "CardReader.MediaRemovedEvent", "CardReader.MediaRetainedEvent",
};

json capabilities(const CardReader& reader) {
  json c = interfaces_of(reader.command_names(), kEvents);
  c["common"] = {{"serviceVersion", "1.0"},
                 {"deviceInformation", json::array({{{"modelName", "Tarn card reader"}}})}};
  c["cardReader"] = {
      {"type", "motor"},
      {"readTracks", {{"track1", true}, {"track2", true}, {"track3", true}}},
      {"writeTracks", {{"track1", false}, {"track2", false}, {"track3", false}}},
      {"chipProtocols", {{"chipT0", true}, {"chipT1", true}, {"chipTypeAPart4", true}}},
      {"memoryChipProtocols", {{"siemens4442", true}}},
      {"securityType", "notSupported"},
      {"powerOnOption", "noAction"},
      {"powerOffOption", "noAction"},
      {"chipPower", {{"cold", true}, {"warm", true}, {"off", true}}},
      {"cardTakenSensor", true}};
  c["tarn"]["samSockets"] = 8;
  return c;
}

// Where CardReader.Move's "from" or "to" names: exit (the gate), transport (inside the reader),
// the retain bin (unit1), or one of the service's own places inside (magneticHead, contacts,
// contactless).
enum class Place { Exit, Transport, RetainBin, Head, Contacts, Antenna };

Place place_named(const Payload& p, const char* key, const char* fallback) {
  const std::string name = p.text(key).value_or(fallback);
  static const std::array<std::pair<const char*, Place>, 6> kPlaces{{
      {"exit", Place::Exit},
      {"transport", Place::Transport},
      {kRetainUnit, Place::RetainBin},
      {"magneticHead", Place::Head},
      {"contacts", Place::Contacts},
      {"contactless", Place::Antenna},
  }};
  for (const auto& [word, place] : kPlaces)
    if (name == word) return place;
  throw BadPayload("payload." + std::string(key) +
                   " must be exit, transport, unit1 (the retain bin), magneticHead, contacts or "
                   "contactless, not " +
                   name.substr(0, 40));
}

// The reader's move parameter for a place ("transport": the magnetic head).
int move_parameter(Place to) {
  switch (to) {
    case Place::Exit:
      return '4';
    case Place::RetainBin:
      return '5';
    case Place::Contacts:
      return '2';
    case Place::Antenna:
      return '3';
    default:
      return '1';
  }
}

// The service's own word of where the card ended up, beside the standard completion.
Completion moved_to(char position) {
  return Completion::succeeded({{"position", place_of(position)}});
}

// A card asked for at the exit may already be inside: it moves on from there.
bool card_at(Place from, char position) {
  return card_inside(position) || (from == Place::Exit && position == TARN_POSITION_GATE);
}

Completion move(CardReader& reader, Job& job) {
  const Payload p(job.command().payload);
  const Place to = place_named(p, "to", "transport");
  const Place from = place_named(p, "from", to == Place::Exit ? "transport" : "exit");
  if (from == Place::RetainBin)
    return Completion::failed(CompletionCode::unsupportedData,
                              "a retained card cannot leave the retain bin");
  char position = 0;
  if (const int r = reader.query_position(position); r != TARN_OK)
    return reader_result("Tarn_CheckCardPosition", r);
  if (to == Place::Exit && position == TARN_POSITION_GATE)
    return moved_to(position);  // already at the exit
  if (!card_at(from, position))
    return Completion::command_error("noMedia",
                                     "no card at " + std::string(place_of(position)) + " to move");
  const int parameter = move_parameter(to);
  if (const int r = Tarn_MoveCard(reader.port(), parameter); r != TARN_OK)
    return reader_result("Tarn_MoveCard", r);
  reader.note_position(parameter == '4' ? '0' : static_cast<char>(parameter));
  if (to == Place::RetainBin) job.event("CardReader.MediaRetainedEvent", json::object());
  return moved_to(reader.last_position());
}

// The retain bin as a storage unit, with the reader's count of retained cards; no unit when the
// reader keeps no count.
Completion get_storage(CardReader& reader) {
  int count = 0;
  if (const int r = Tarn_ReadRetainCount(reader.port(), &count); r != TARN_OK) {
    if (r < 0) return reader_result("Tarn_ReadRetainCount", r);
    return Completion::succeeded({{"storage", json::object()}});
  }
  reader.telemetry().retained_count(count);
  json unit = {{"id", "RETAIN1"},
               {"positionName", "retain bin"},
               {"status", "ok"},
               {"card",
                {{"capabilities", {{"type", "retain"}, {"hardwareSensors", false}}},
                 {"configuration", {{"threshold", 0}}},
                 {"status",
                  {{"initialCount", 0},
                   {"count", count},
                   {"inCount", count},
                   {"replenishmentStatus", "ok"}}}}}};
  return Completion::succeeded({{"storage", {{kRetainUnit, unit}}}});
}

Completion reset(CardReader& reader, Job& job) {
  const Payload p(job.command().payload);
  // "auto": the service keeps the card where it is; the one retain bin is unit1.
  const std::string to = p.choice("to", {"currentPosition", "exit", "retain", "auto"}, "auto");
  if (const auto unit = p.text("storageId"); unit && *unit != kRetainUnit)
    throw BadPayload("payload.storageId must be unit1, the retain bin");
  const int parameter = to == "exit" ? '1' : to == "retain" ? '2' : '0';
  unsigned char version[TARN_RESET_MAX] = {};
  if (const int r = Tarn_Reset(reader.port(), parameter, version); r != TARN_OK)
    return reader_result("Tarn_Reset", r);
  char position = 0;
  reader.query_position(position);
  return moved_to(position);
}

Completion card_position(CardReader& reader) {
  char position = 0;
  if (const int r = reader.query_position(position); r != TARN_OK)
    return reader_result("Tarn_CheckCardPosition", r);
  return Completion::succeeded({{"media", media_of(position)}, {"position", place_of(position)}});
}

}  // namespace

void add_reader_commands(CardReader& reader) {
  reader.add("Common.Capabilities", Lane::Loop,
             [&reader](Job&) { return Completion::succeeded(capabilities(reader)); });
  reader.add("Storage.GetStorage", Lane::Commands, [&reader](Job&) { return get_storage(reader); });
  reader.add("Common.Status", Lane::Control, [&reader](Job&) {
    // Asks the reader only when no command holds it (a card wait may hold it for long).
    std::unique_lock lock(reader.in_use_lock(), std::try_to_lock);
    return Completion::succeeded(reader.status(lock.owns_lock()));
  });
  reader.add("TarnReader.CardPosition", Lane::Commands,
             [&reader](Job&) { return card_position(reader); });
  reader.add("CardReader.Move", Lane::Commands, [&reader](Job& job) { return move(reader, job); });
  reader.add("CardReader.Reset", Lane::Commands,
             [&reader](Job& job) { return reset(reader, job); });
}

}  // namespace kiosk
