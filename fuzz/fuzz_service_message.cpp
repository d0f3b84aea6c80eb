// The service's message layer on arbitrary client text: the envelope parser, the replies built
// from what it accepted or refused, and the payload field readers every command uses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "envelope.h"
#include "payload.h"

namespace {

void read_fields(const kiosk::json& payload) {
  const kiosk::Payload p(payload);
  try {
    p.flag("track2", false);
    p.integer("sam", 0, 7, 0);
    p.choice("chipPower", {"cold", "warm", "off"}, "cold");
    p.text("card");
    p.base64("chipData", 291);
  } catch (const kiosk::BadPayload&) {
  }
  try {
    p.hex("field55", 178);
  } catch (const kiosk::BadPayload&) {
  }
  try {
    p.integers("requestIds");
  } catch (const kiosk::BadPayload&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = kiosk::parse_command(text);
  if (const auto* refused = std::get_if<kiosk::Refusal>(&parsed)) {
    kiosk::refusal(*refused);
    return 0;
  }
  const auto& command = std::get<kiosk::Command>(parsed);
  kiosk::acknowledge(command);
  kiosk::event(command.name, command.request_id, command.payload);
  kiosk::completion(command.name, command.request_id,
                    kiosk::Completion::succeeded(command.payload));
  read_fields(command.payload);
  return 0;
}
