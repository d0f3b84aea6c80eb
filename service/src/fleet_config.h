// The settings that connect a terminal to its fleet: its identity, the metrics listener and the
// broker that takes its events.
#pragma once

#include <cstdint>
#include <string>

namespace kiosk {

struct FleetConfig {
  std::string terminal_id;  // "": the host's name
  std::string site;
  std::string metrics_host;  // "": /metrics only on the service's own listener
  std::uint16_t metrics_port = 0;
  std::string mqtt_url;  // "": no broker
  std::string mqtt_ca_file;
  std::string mqtt_cert_file;
  std::string mqtt_key_file;
  std::string mqtt_credentials_file;  // the user name on its first line, the password on its second
};

// Takes one of the fleet's settings ("terminal-id", "site", "metrics-listen", "mqtt",
// "mqtt-ca", "mqtt-cert", "mqtt-key", "mqtt-credentials"); false when `key` is none of them.
// Throws ConfigError for a value it refuses.
bool apply_fleet_setting(FleetConfig& fleet, const std::string& key, const std::string& value);
// Checks the settings together and fills in the terminal's default identity. Throws ConfigError.
void check_fleet(FleetConfig& fleet);

struct BrokerAddress {
  bool tls = false;
  std::string host;  // a DNS name or an IP address (IPv6 without brackets)
  std::uint16_t port = 0;
};
// "mqtt://HOST[:PORT][/]" (port 1883) or "mqtts://HOST[:PORT][/]" (8883), IPv6 in brackets.
// A user or password in the address is refused (they belong in --mqtt-credentials). Throws
// ConfigError.
BrokerAddress parse_broker_url(const std::string& url);

// Letters, digits, ".", "_" and "-", 1 to 64 of them: safe in a topic and a label.
bool valid_identity(const std::string& text);

}  // namespace kiosk
