/*
 * Turns the command line and an optional JSON settings file into a Config, then checks the
 * settings together. parse_config first collects the valued flags and applies the --config file
 * before them. A flag therefore overrides the file's value, while allow-origin values from both
 * are kept, the file's first. It then enforces the reader, access and fleet rules. parse_listen
 * splits and normalizes a HOST:PORT. own_origins lists the origins a local browser uses to reach
 * the bound port, plus the configured ones.
 */
#include "config.h"

#include <algorithm>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "access.h"

namespace kiosk {
namespace {

using json = nlohmann::json;

// Digits only: no sign, no blanks.
unsigned number(const std::string& text, const std::string& what, unsigned low, unsigned high) {
  // The range is inclusive: "115200" passes for --baud, "0" is refused for --max-connections, and
  // decimal refuses text over 9 digits.
  const std::optional<unsigned> value = decimal(text);
  if (!value || *value < low || *value > high)
    throw ConfigError(what + " must be a number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ": \"" + text + "\"");
  return *value;
}

void set_listen(Config& c, const std::string& text) {
  // Stores the host as parse_listen normalized it, so later checks compare addresses, not
  // spellings.
  const ListenAddress at = parse_listen("--listen", text);
  c.host = at.host;
  c.listen_port = at.port;
}

void allow_origin(Config& c, const std::string& origin) {
  // origin_refusal gives the reason as text, and an empty reason means the origin is allowed.
  if (const std::string why = origin_refusal(origin); !why.empty())
    throw ConfigError("--allow-origin " + origin + " is refused: " + why);
  c.allowed_origins.push_back(origin);
}

// Keys are flag names without "--". A key that neither this chain nor apply_fleet_setting takes is
// an error.
void apply(Config& c, const std::string& key, const std::string& value) {
  if (key == "listen")
    set_listen(c, value);
  else if (key == "port")
    c.reader_port = value;
  else if (key == "baud")
    c.baud = number(value, "--baud", 1200, 115200);
  else if (key == "printer")
    c.printer = value;
  else if (key == "allow-origin")
    allow_origin(c, value);
  else if (key == "token-file")
    c.token_file = value;
  else if (key == "max-connections")
    c.max_connections = number(value, "--max-connections", 1, 4096);
  else if (key == "sim-baud")
    c.sim_baud = number(value, "--sim-baud", 1200, 115200);
  else if (apply_fleet_setting(c.fleet, key, value))
    return;
  else
    throw ConfigError("unknown setting " + key);
}

std::string text_of(const json& value, const std::string& key) {
  if (value.is_string()) return value.get<std::string>();
  // A non-negative integer becomes decimal text, so "baud": 9600 and "baud": "9600" go the same
  // way through number(). Negative or fractional numbers, booleans and null are refused.
  if (value.is_number_unsigned()) return std::to_string(value.get<unsigned long long>());
  throw ConfigError("setting " + key + " must be a string or a number");
}

// {"listen": "127.0.0.1:5846", "port": "/dev/ttyUSB0", "baud": 9600, "printer": "RKP001",
//  "allow-origin": ["http://kiosk.local"], "max-connections": 64, "sim": false}
// A key given twice in one object is an error, not "the last one wins".
json parse_file(std::istream& in, const std::string& path) {
  // One set per object being read, nested objects included, so a key is only compared with its
  // siblings.
  std::vector<std::set<std::string>> keys;  // of each object being read
  std::string twice;
  const json::parser_callback_t check = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      keys.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      keys.pop_back();
    } else if (event == json::parse_event_t::key && !keys.empty() &&
               !keys.back().insert(parsed.get<std::string>()).second && twice.empty()) {
      twice = parsed.get<std::string>();
    }
    return true;
  };
  // With exceptions off, malformed JSON yields a discarded value, which is not an object and is
  // refused as such below.
  json file = json::parse(in, check, false);
  if (!twice.empty()) throw ConfigError(path + ": setting " + twice + " is given twice");
  return file;
}

// The boolean settings: bare flags on the command line, true or false in the file.
bool* switch_of(Config& c, const std::string& key) {
  if (key == "sim") return &c.sim;
  if (key == "allow-remote") return &c.allow_remote;
  if (key == "no-metrics") return &c.no_metrics;
  return nullptr;
}

void read_file(Config& c, const std::string& path) {
  std::ifstream in(path);
  if (!in) throw ConfigError("cannot read " + path);
  const json file = parse_file(in, path);
  if (!file.is_object()) throw ConfigError(path + " is not a JSON object");
  for (const auto& [key, value] : file.items()) {
    if (bool* on = switch_of(c, key)) {
      if (!value.is_boolean()) throw ConfigError("setting " + key + " must be true or false");
      *on = value.get<bool>();
    } else if (value.is_array()) {
      // Only allow-origin may be a list, and its items are applied in order, each checked like a
      // single value.
      if (key != "allow-origin")
        throw ConfigError("setting " + key + " takes one value, not a list");
      for (const auto& item : value) apply(c, key, text_of(item, key));
    } else {
      apply(c, key, text_of(value, key));
    }
  }
}

// What the settings together allow: the network only on purpose, and then with a token.
void check_access(Config& c) {
  // An address other than loopback needs allow-remote, and allow-remote needs a token file, so the
  // network is never served without a token.
  if (!is_loopback(listen_address(c.host)) && !c.allow_remote)
    throw ConfigError("--listen " + c.host +
                      " serves other machines, not only this one: add --allow-remote (with "
                      "--token-file) if that is meant");
  if (c.allow_remote && c.token_file.empty())
    throw ConfigError(
        "--allow-remote needs --token-file: clients from the network must present a "
        "token");
  if (c.token_file.empty()) return;
  try {
    c.token = read_token(c.token_file);
  } catch (const std::runtime_error& e) {
    // A token file that is unreadable, open to other users or malformed surfaces as a ConfigError,
    // like every other setting failure.
    throw ConfigError(e.what());
  }
}

}  // namespace

ListenAddress parse_listen(const std::string& flag, const std::string& text) {
  // The last colon separates the port. "[::1]:5846" gives host "::1". "::1:5846" leaves "::1"
  // unbracketed and is refused. ":5846" takes 127.0.0.1.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos)
    throw ConfigError(flag +
                      " must be HOST:PORT (127.0.0.1:5846, [::1]:5846, localhost:5846): " + text);
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos)
    throw ConfigError(flag + ": write an IPv6 address in brackets: [" + host + "]" +
                      text.substr(colon));
  ListenAddress at;
  at.port = static_cast<std::uint16_t>(
      number(text.substr(colon + 1), flag + ": the port (0: any free one)", 0, 65535));
  try {
    // "localhost" resolves to the IPv4 loopback, so the stored host is always a numeric address.
    at.host = listen_address(host.empty() ? "127.0.0.1" : host).to_string();
  } catch (const std::invalid_argument& e) {
    throw ConfigError(flag + ": " + e.what());
  }
  return at;
}

const char* usage() {
  return "usage: kiosk-service [--config FILE] [--listen HOST:PORT] [--port DEVICE] [--baud RATE]\n"
         "                     [--printer NAME] [--allow-origin ORIGIN]... [--max-connections N]\n"
         "                     [--sim [--sim-baud RATE]] [--token-file FILE] [--allow-remote]\n\n"
         "  --listen HOST:PORT   where to serve (default 127.0.0.1:5846; port 0: any free port)\n"
         "  --port DEVICE        serial port of the card reader (/dev/ttyUSB0, COM1, ...)\n"
         "  --baud RATE          open the reader at RATE instead of 9600\n"
         "  --printer NAME       printer to open (default: the one the printer library names)\n"
         "  --allow-origin O     also accept WebSocket clients from web origin O (repeatable)\n"
         "  --max-connections N  connections served at once (default 64)\n"
         "  --sim                the built-in virtual card reader and the simulated printer\n"
         "                       (kiosk-service-sim; the production kiosk-service has none)\n"
         "  --sim-baud RATE      pace the virtual reader's line at RATE (1200..115200)\n"
         "  --token-file FILE    clients must present the token in FILE (?token= or\n"
         "                       Authorization: Bearer); FILE mode 0600 or 0640\n"
         "  --allow-remote       let --listen name an address other machines reach (needs\n"
         "                       --token-file)\n"
         "  --config FILE        settings as a JSON object with the flags' names as keys\n\n"
         "Fleet (see \"Running a fleet\" in the README):\n"
         "  --terminal-id ID     the terminal's name in metrics and topics (default: host name)\n"
         "  --site NAME          the site label of every metric and message\n"
         "  --metrics-listen HOST:PORT  also serve GET /metrics there (only that)\n"
         "  --mqtt URL           publish status and events to mqtt://HOST[:PORT] or mqtts://...\n"
         "  --mqtt-ca FILE       CA certificates for mqtts (default: the system's)\n"
         "  --mqtt-cert FILE, --mqtt-key FILE  a client certificate for mqtts\n"
         "  --mqtt-credentials FILE  user name (first line) and password (second line)\n"
         "  --no-metrics         serve no /metrics and publish nothing\n";
}

Config parse_config(int argc, const char* const* argv) {
  Config c;
  std::vector<std::pair<std::string, std::string>> flags;
  // --help only sets a flag, so the rest is still parsed. A bare switch takes no value, and every
  // other "--" flag takes the next argument, even one starting with "--".
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help") {
      c.help = true;
    } else if (flag.rfind("--", 0) == 0 && switch_of(c, flag.substr(2))) {
      *switch_of(c, flag.substr(2)) = true;
    } else if (flag.rfind("--", 0) == 0) {
      if (i + 1 >= argc) throw ConfigError(flag + " needs a value");
      const std::string key = flag.substr(2);
      // Only allow-origin may repeat; a second --config is refused here as well.
      if (key != "allow-origin" &&
          std::any_of(flags.begin(), flags.end(), [&](const auto& f) { return f.first == key; }))
        throw ConfigError(flag + " is given twice");
      flags.emplace_back(key, argv[++i]);
    } else {
      throw ConfigError("unexpected argument " + flag);
    }
  }
  // The file goes first, so the command line's values are applied over it.
  for (const auto& [key, value] : flags)
    if (key == "config") read_file(c, value);
  for (const auto& [key, value] : flags)
    if (key != "config") apply(c, key, value);
  // --help returns before the checks, so it works without --port or a token file.
  if (c.help) return c;
  if (!c.sim && c.reader_port.empty())
    throw ConfigError("no card reader: give --port DEVICE or --sim");
  check_access(c);
  check_fleet(c.fleet);
  // Asking for metrics or MQTT together with --no-metrics is an error, not a silent choice.
  if (c.no_metrics && (!c.fleet.metrics_host.empty() || !c.fleet.mqtt_url.empty()))
    throw ConfigError("--no-metrics turns off what --metrics-listen and --mqtt ask for");
  return c;
}

// bound_port is the port actually bound, which matters when --listen asked for port 0.
std::vector<std::string> own_origins(const Config& config, std::uint16_t bound_port) {
  const std::string port = ":" + std::to_string(bound_port);
  std::vector<std::string> origins{"http://127.0.0.1" + port, "http://localhost" + port,
                                   "http://[::1]" + port};
  if (config.host != "127.0.0.1" && config.host != "::1") {
    const bool v6 = config.host.find(':') != std::string::npos;
    origins.push_back("http://" + (v6 ? "[" + config.host + "]" : config.host) + port);
  }
  origins.insert(origins.end(), config.allowed_origins.begin(), config.allowed_origins.end());
  return origins;
}

}  // namespace kiosk
