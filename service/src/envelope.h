// The XFS4IoT message envelope: {"header": {...}, "payload": {...}}. Parses what a client sends
// and builds what the service sends back (acknowledge, event, completion, unsolicited event).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace kiosk {

using json = nlohmann::json;

inline constexpr const char* kVersion = "1.0";
// Largest requestId: the largest integer a JavaScript number holds exactly.
inline constexpr std::int64_t kMaxRequestId = 9007199254740991;
// Longest command name the service reads; a longer one is refused and never echoed.
inline constexpr std::size_t kMaxName = 128;
// The name a refusal carries when the message had no usable one.
inline constexpr const char* kUnnamed = "Common.Unknown";

// A well-formed command: header checked, payload an object.
struct Command {
  std::string name;
  std::int64_t request_id = 0;
  std::uint32_t timeout_ms = 0;    // 0: no limit
  std::string version = kVersion;  // the header's "MAJOR.MINOR"; the replies carry it back
  json payload = json::object();
  // How the client reached the service (set by its connection): the Host it named and the token
  // it gave in the address; the publisher builds the addresses it lists from them.
  std::string host{};
  std::string token{};
};

// A message refused at the acknowledge (status "invalidMessage", "invalidRequestID",
// "tooManyRequests"); nothing else follows it. request_id is 0 when the message had none.
struct Refusal {
  std::string status;
  std::string name;  // the command's name when the header had a usable one (else kUnnamed)
  std::int64_t request_id = 0;
  std::string description;
};

// The XFS4IoT completionCode values the service ends commands with.
enum class CompletionCode {
  success,
  commandErrorCode,
  canceled,
  timeOut,
  deviceNotReady,
  hardwareError,
  internalError,
  invalidData,
  sequenceError,
  unsupportedCommand,
  unsupportedData,
};

// The code as it travels ("hardwareError").
std::string_view name_of(CompletionCode code);

// How a command ended: completionCode, its errorDescription and the payload (errorCode inside the
// payload for command errors).
struct Completion {
  CompletionCode code = CompletionCode::success;
  std::string description;
  json payload = json::object();

  bool ok() const { return code == CompletionCode::success; }

  static Completion succeeded(json payload) {
    return {CompletionCode::success, {}, std::move(payload)};
  }
  static Completion failed(CompletionCode code, std::string description) {
    return {code, std::move(description), json::object()};
  }
  // A command error: completionCode "commandErrorCode" with payload.errorCode.
  static Completion command_error(std::string error_code, std::string description) {
    return {CompletionCode::commandErrorCode, std::move(description),
            json{{"errorCode", std::move(error_code)}}};
  }
};

// Parses one text message. Never throws; anything that is not a command envelope is a Refusal.
std::variant<Command, Refusal> parse_command(std::string_view text);

std::string acknowledge(const Command& command);
std::string refusal(const Refusal& refused);
std::string event(std::string_view name, std::int64_t request_id, const json& payload,
                  std::string_view version = kVersion);
std::string completion(std::string_view name, std::int64_t request_id, const Completion& done,
                       std::string_view version = kVersion);
std::string unsolicited(std::string_view name, const json& payload);

}  // namespace kiosk
