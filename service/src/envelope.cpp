/*
 * Turns a client's JSON text into a Command or a Refusal, and builds the text of every message the
 * service sends. parse_command parses without exceptions, and parse_envelope checks the header
 * field by field, stopping at the first fault. A refusal is then given the header's name when that
 * name is usable. acknowledge, refusal, event, completion and unsolicited all build on text, so
 * each message is an object with a header and a payload, serialized with invalid UTF-8 replaced.
 */
#include "envelope.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace kiosk {
namespace {

// Timeouts are held in 32 bits but capped at the largest signed 32-bit value, 2147483647 ms.
constexpr std::uint32_t kMaxTimeout = std::numeric_limits<std::int32_t>::max();

// The header's requestId when it is a valid one, else 0.
std::int64_t request_id_of(const json& header) {
  const auto id = header.find("requestId");
  if (id == header.end() || !id->is_number_integer()) return 0;
  // An unsigned value above kMaxRequestId, a zero or a negative value all yield 0, which
  // parse_envelope refuses as invalidRequestID.
  if (id->is_number_unsigned())
    return id->get<std::uint64_t>() <= static_cast<std::uint64_t>(kMaxRequestId)
               ? static_cast<std::int64_t>(id->get<std::uint64_t>())
               : 0;
  const auto value = id->get<std::int64_t>();
  return value > 0 ? value : 0;
}

// "MAJOR.MINOR", digits on both sides.
bool version_number(const std::string& text) {
  const auto dot = text.find('.');
  const auto digits = [](std::string_view part) {
    // At most nine digits a side. "10.2" passes, "1.2.3" fails on its second part "2.3", and "1."
    // fails on an empty part.
    return !part.empty() && part.size() <= 9 &&
           std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); });
  };
  return dot != std::string::npos && digits(std::string_view(text).substr(0, dot)) &&
         digits(std::string_view(text).substr(dot + 1));
}

Refusal invalid(std::int64_t id, std::string why) {
  return {"invalidMessage", "", id, std::move(why)};
}

std::variant<Command, Refusal> parse_envelope(const json& message) {
  if (!message.is_object()) return invalid(0, "the message is not a JSON object");
  const auto header = message.find("header");
  if (header == message.end() || !header->is_object())
    return invalid(0, "the message has no header object");
  Command c;
  c.request_id = request_id_of(*header);
  // Checked before type and name, so a message without a usable id is refused with requestId 0.
  if (c.request_id == 0)
    return Refusal{"invalidRequestID", "", 0,
                   "header.requestId must be an integer from 1 to 2^53-1"};
  const auto type = header->find("type");
  if (type == header->end() || !type->is_string() || *type != "command")
    return invalid(c.request_id, "header.type must be \"command\"");
  const auto name = header->find("name");
  if (name == header->end() || !name->is_string() || name->get_ref<const std::string&>().empty())
    return invalid(c.request_id, "header.name must be a non-empty string");
  if (name->get_ref<const std::string&>().size() > kMaxName)
    return invalid(c.request_id,
                   "header.name is longer than " + std::to_string(kMaxName) + " characters");
  c.name = name->get<std::string>();
  if (const auto version = header->find("version");
      version != header->end() && !version->is_null()) {
    if (!version->is_string()) return invalid(c.request_id, "header.version must be a string");
    // A string that is not MAJOR.MINOR is ignored, not refused: the command keeps the version it
    // was built with.
    if (version_number(version->get<std::string>())) c.version = version->get<std::string>();
  }
  if (const auto timeout = header->find("timeout");
      timeout != header->end() && !timeout->is_null()) {
    // 5000 passes; -1, 1.5 and 3000000000 are refused.
    if (!timeout->is_number_integer() || timeout->get<std::int64_t>() < 0 ||
        (timeout->is_number_unsigned() && timeout->get<std::uint64_t>() > kMaxTimeout) ||
        timeout->get<std::int64_t>() > static_cast<std::int64_t>(kMaxTimeout))
      return invalid(c.request_id, "header.timeout must be an integer from 0 to 2147483647 (ms)");
    c.timeout_ms = static_cast<std::uint32_t>(timeout->get<std::int64_t>());
  }
  if (const auto payload = message.find("payload");
      payload != message.end() && !payload->is_null()) {
    // An absent or null payload leaves the command's payload as it was built.
    if (!payload->is_object()) return invalid(c.request_id, "payload must be a JSON object");
    c.payload = *payload;
  }
  return c;
}

json header(std::string_view name, std::int64_t request_id, const char* type,
            std::string_view version = kVersion) {
  // Every header carries name, requestId, type and version; version defaults to kVersion.
  return {{"name", name}, {"requestId", request_id}, {"type", type}, {"version", version}};
}

std::string text(const json& message) {
  // Replacement instead of an exception for text that is not UTF-8 (a card's bytes, say).
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::variant<Command, Refusal> parse_command(std::string_view text) {
  // With exceptions off, bad JSON comes back as a discarded value instead of throwing.
  const json message = json::parse(text, nullptr, false);
  if (message.is_discarded()) return invalid(0, "the message is not valid JSON");
  auto parsed = parse_envelope(message);
  if (auto* refused = std::get_if<Refusal>(&parsed)) {
    const json* name = nullptr;
    if (message.is_object() && message.contains("header") && message["header"].is_object() &&
        message["header"].contains("name"))
      name = &message["header"]["name"];
    // The name is copied only when it is a string within kMaxName, so a refusal for an overlong or
    // non-string name stays unnamed.
    if (name && name->is_string() && name->get_ref<const std::string&>().size() <= kMaxName)
      refused->name = name->get<std::string>();
  }
  return parsed;
}

std::string acknowledge(const Command& command) {
  // The acknowledge echoes the command's own version, while a refusal uses kVersion.
  return text({{"header", header(command.name, command.request_id, "acknowledge", command.version)},
               {"payload", json::object()}});
}

std::string refusal(const Refusal& refused) {
  json h =
      header(refused.name.empty() ? kUnnamed : refused.name, refused.request_id, "acknowledge");
  h["status"] = refused.status;
  h["errorDescription"] = refused.description;
  return text({{"header", h}, {"payload", json::object()}});
}

namespace {

// A payload is always an object; an event without data carries an empty one.
json object_or_empty(const json& payload) {
  return payload.is_object() ? payload : json::object();
}

}  // namespace

std::string_view name_of(CompletionCode code) {
  switch (code) {
    case CompletionCode::success:
      return "success";
    case CompletionCode::commandErrorCode:
      return "commandErrorCode";
    case CompletionCode::canceled:
      return "canceled";
    case CompletionCode::timeOut:
      return "timeOut";
    case CompletionCode::deviceNotReady:
      return "deviceNotReady";
    case CompletionCode::hardwareError:
      return "hardwareError";
    case CompletionCode::internalError:
      return "internalError";
    case CompletionCode::invalidData:
      return "invalidData";
    case CompletionCode::sequenceError:
      return "sequenceError";
    case CompletionCode::unsupportedCommand:
      return "unsupportedCommand";
    case CompletionCode::unsupportedData:
      return "unsupportedData";
  }
  // Reached only by a value outside the enumerators.
  return "internalError";
}

std::string event(std::string_view name, std::int64_t request_id, const json& payload,
                  std::string_view version) {
  return text({{"header", header(name, request_id, "event", version)},
               {"payload", object_or_empty(payload)}});
}

std::string completion(std::string_view name, std::int64_t request_id, const Completion& done,
                       std::string_view version) {
  json h = header(name, request_id, "completion", version);
  h["completionCode"] = name_of(done.code);
  if (!done.description.empty()) h["errorDescription"] = done.description;
  // The completion's payload goes out as it is, unlike event and unsolicited, which force an
  // object.
  return text({{"header", h}, {"payload", done.payload}});
}

// An unsolicited message answers no request: its header has no requestId at all.
std::string unsolicited(std::string_view name, const json& payload) {
  return text({{"header", {{"name", name}, {"type", "unsolicited"}, {"version", kVersion}}},
               {"payload", object_or_empty(payload)}});
}

}  // namespace kiosk
