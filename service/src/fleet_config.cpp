/*
 * Checks and stores the fleet's settings from the command line. apply_fleet_setting takes one key
 * at a time and only checks values that stand on their own (the identities and the metrics
 * address). The broker URL and its TLS and credentials files are stored as given and checked
 * together by check_fleet once every setting is in, so their order on the command line does not
 * matter. parse_broker_url serves check_fleet, which calls it only to throw on a bad URL, and any
 * caller that needs the host, port and TLS flag.
 */
#include "fleet_config.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "access.h"
#include "config.h"

namespace kiosk {

// Counts bytes, so any non-ASCII character fails, as does an empty string or one of 65 characters.
bool valid_identity(const std::string& text) {
  return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

namespace {

std::string identity(const std::string& flag, const std::string& value) {
  if (!valid_identity(value))
    throw ConfigError(flag + " must be 1 to 64 letters, digits, \".\", \"_\" or \"-\": \"" + value +
                      "\"");
  return value;
}

// The host's name as the terminal's identity, when it is one.
std::string host_name() {
  std::array<char, 256> name{};
  // The call is given one byte less than the array and the array starts zeroed, so the name stays
  // terminated even when it is cut short. A failure gives "", which check_fleet then refuses as an
  // identity.
  if (gethostname(name.data(), name.size() - 1) != 0) return "";
  return name.data();
}

bool host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == ':';
}

}  // namespace

BrokerAddress parse_broker_url(const std::string& url) {
  BrokerAddress broker;
  std::string rest;
  // rfind from position 0 tests only the prefix.
  if (url.rfind("mqtt://", 0) == 0) {
    rest = url.substr(7);
    broker.port = 1883;
  } else if (url.rfind("mqtts://", 0) == 0) {
    rest = url.substr(8);
    broker.tls = true;
    broker.port = 8883;
  } else {
    throw ConfigError("--mqtt must be mqtt://HOST[:PORT] or mqtts://HOST[:PORT]: \"" + url + "\"");
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.find('@') != std::string::npos)
    throw ConfigError(
        "--mqtt: give the user and password with --mqtt-credentials FILE, not in "
        "the address");
  std::string port;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) throw ConfigError("--mqtt: unclosed [ in " + url);
    broker.host = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') throw ConfigError("--mqtt: bad address " + url);
    if (!rest.empty()) port = rest.substr(1);
  } else {
    const auto colon = rest.find(':');
    broker.host = rest.substr(0, colon);
    if (colon != std::string::npos) port = rest.substr(colon + 1);
  }
  // ':' counts as a host character because a bracketed IPv6 host keeps its colons.
  if (broker.host.empty() || broker.host.size() > 253 ||
      !std::all_of(broker.host.begin(), broker.host.end(), host_character))
    throw ConfigError("--mqtt: the broker's host name is missing or not valid: " + url);
  if (!port.empty()) {
    const auto value = decimal(port);
    // 0 and 65536 are both refused, as is a port that decimal gives no value for.
    if (!value || *value < 1 || *value > 65535)
      throw ConfigError("--mqtt: the port must be a number from 1 to 65535: " + url);
    broker.port = static_cast<std::uint16_t>(*value);
  }
  return broker;
}

bool apply_fleet_setting(FleetConfig& fleet, const std::string& key, const std::string& value) {
  if (key == "terminal-id") {
    fleet.terminal_id = identity("--terminal-id", value);
  } else if (key == "site") {
    fleet.site = identity("--site", value);
  } else if (key == "metrics-listen") {
    const ListenAddress at = parse_listen("--metrics-listen", value);
    fleet.metrics_host = at.host;
    fleet.metrics_port = at.port;
  } else if (key == "mqtt") {
    fleet.mqtt_url = value;
  } else if (key == "mqtt-ca") {
    fleet.mqtt_ca_file = value;
  } else if (key == "mqtt-cert") {
    fleet.mqtt_cert_file = value;
  } else if (key == "mqtt-key") {
    fleet.mqtt_key_file = value;
  } else if (key == "mqtt-credentials") {
    fleet.mqtt_credentials_file = value;
  } else {
    return false;
  }
  return true;
}

void check_fleet(FleetConfig& fleet) {
  // The host's name stands in only when no --terminal-id was given, and it must pass the same
  // identity rule.
  if (fleet.terminal_id.empty()) {
    fleet.terminal_id = host_name();
    if (!valid_identity(fleet.terminal_id))
      throw ConfigError("the host name \"" + fleet.terminal_id +
                        "\" cannot name the terminal: give --terminal-id ID");
  }
  // Called only to throw a ConfigError at startup for a bad URL; the parsed address is dropped.
  if (!fleet.mqtt_url.empty()) parse_broker_url(fleet.mqtt_url);
  const bool tls_files =
      !fleet.mqtt_ca_file.empty() || !fleet.mqtt_cert_file.empty() || !fleet.mqtt_key_file.empty();
  if (fleet.mqtt_url.empty() && (tls_files || !fleet.mqtt_credentials_file.empty()))
    throw ConfigError("--mqtt-ca, --mqtt-cert, --mqtt-key and --mqtt-credentials need --mqtt URL");
  // The client certificate and its key must be set together or left out together.
  if (fleet.mqtt_cert_file.empty() != fleet.mqtt_key_file.empty())
    throw ConfigError("--mqtt-cert and --mqtt-key go together");
}

}  // namespace kiosk
