// Status, capabilities and card transport of the card-reader endpoint.
#include <mutex>

#include "Tarn_DLL.h"
#include "card_reader.h"
#include "payload.h"
#include "result_codes.h"

namespace kiosk {
namespace {

json capabilities() {
  return {{"interfaces",
           {{{"name", "Common"},
             {"commands", {"Common.Status", "Common.Capabilities", "Common.Cancel"}}},
            {{"name", "CardReader"},
             {"commands",
              {"CardReader.ReadRawData", "CardReader.Move", "CardReader.Reset",
               "CardReader.ChipPower", "CardReader.ChipIO"}}},
            {{"name", "TarnPboc"},
             {"commands",
              {"TarnPboc.ReadCardNumber", "TarnPboc.GetField55", "TarnPboc.CompleteOnline",
               "TarnPboc.GetBalance", "TarnPboc.GetTransactionLog"}}}}},
          {"common", {{"serviceVersion", "1.0"}, {"deviceInformation", {{"modelName", "Tarn"}}}}},
          {"cardReader",
           {{"type", "motor"},
            {"readTracks", {{"track1", true}, {"track2", true}, {"track3", true}}},
            {"chipProtocols", {{"chipT0", true}, {"chipT1", true}, {"chipTypeAPart4", true}}},
            {"powerOnOption", "noAction"},
            {"samSockets", 8}}}};
}

// CardReader.Move's "to": the reader's move parameter.
int move_parameter(const std::string& to) {
  if (to == "magneticHead") return '1';
  if (to == "contacts") return '2';
  if (to == "contactless") return '3';
  if (to == "retain") return '5';
  return '4';  // exit: to the gate
}

char position_after_move(int parameter) {
  if (parameter == '4') return '0';
  return parameter == '5' ? '5' : static_cast<char>(parameter);
}

Completion move(CardReader& reader, Job& job) {
  const int parameter = move_parameter(
      Payload(job.command().payload)
          .choice("to", {"exit", "magneticHead", "contacts", "contactless", "retain"}, nullptr));
  if (const int r = Tarn_MoveCard(reader.port(), parameter); r != TARN_OK)
    return reader_result("Tarn_MoveCard", r);
  reader.chip_protocol[0] = 0;  // leaving the contacts cuts the contact power
  reader.note_position(position_after_move(parameter));
  return {"success", {}, {{"position", place_of(reader.last_position())}}};
}

Completion reset(CardReader& reader, Job& job) {
  const std::string to =
      Payload(job.command().payload)
          .choice("to", {"currentPosition", "exit", "retain"}, "currentPosition");
  const int parameter = to == "exit" ? '1' : to == "retain" ? '2' : '0';
  unsigned char version[100] = {};
  if (const int r = Tarn_Reset(reader.port(), parameter, version); r != TARN_OK)
    return reader_result("Tarn_Reset", r);
  reader.chip_protocol[0] = 0;
  char position = 0;
  reader.query_position(position);
  return {"success", {}, {{"position", place_of(position)}}};
}

Completion card_position(CardReader& reader) {
  char position = 0;
  if (const int r = reader.query_position(position); r != TARN_OK)
    return reader_result("Tarn_CheckCardPosition", r);
  return {"success", {}, {{"media", media_of(position)}, {"position", place_of(position)}}};
}

}  // namespace

void add_reader_commands(CardReader& reader) {
  reader.add("Common.Capabilities", Lane::Loop, [](Job&) {
    return Completion{"success", {}, capabilities()};
  });
  reader.add("Common.Status", Lane::Control, [&reader](Job&) {
    // Asks the reader only when no command holds it (a card wait may hold it for long).
    std::unique_lock lock(reader.in_use_lock(), std::try_to_lock);
    return Completion{"success", {}, reader.status(lock.owns_lock())};
  });
  reader.add("TarnReader.CardPosition", Lane::Commands,
             [&reader](Job&) { return card_position(reader); });
  reader.add("CardReader.Move", Lane::Commands, [&reader](Job& job) { return move(reader, job); });
  reader.add("CardReader.Reset", Lane::Commands,
             [&reader](Job& job) { return reset(reader, job); });
}

}  // namespace kiosk
