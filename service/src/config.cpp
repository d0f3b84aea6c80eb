#include "config.h"

#include <fstream>

#include <nlohmann/json.hpp>

namespace kiosk {
namespace {

using json = nlohmann::json;

unsigned number(const std::string& text, const std::string& what, unsigned low, unsigned high) {
  std::size_t used = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty() || text[0] == '-' || value < low || value > high)
    throw ConfigError(what + " must be a number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ": " + text);
  return static_cast<unsigned>(value);
}

// "HOST:PORT", "[V6]:PORT" or ":PORT".
void set_listen(Config& c, const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) throw ConfigError("--listen must be HOST:PORT: " + text);
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  c.host = host.empty() ? "127.0.0.1" : host;
  c.listen_port = static_cast<std::uint16_t>(number(text.substr(colon + 1), "the port", 0, 65535));
}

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
    c.allowed_origins.push_back(value);
  else if (key == "max-connections")
    c.max_connections = number(value, "--max-connections", 1, 4096);
  else if (key == "sim-baud")
    c.sim_baud = number(value, "--sim-baud", 1200, 115200);
  else
    throw ConfigError("unknown setting " + key);
}

std::string text_of(const json& value, const std::string& key) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_unsigned()) return std::to_string(value.get<unsigned long long>());
  throw ConfigError("setting " + key + " must be a string or a number");
}

// {"listen": "127.0.0.1:5846", "port": "/dev/ttyUSB0", "baud": 9600, "printer": "RKP001",
//  "allow-origin": ["http://kiosk.local"], "max-connections": 64, "sim": false}
void read_file(Config& c, const std::string& path) {
  std::ifstream in(path);
  if (!in) throw ConfigError("cannot read " + path);
  const json file = json::parse(in, nullptr, false);
  if (!file.is_object()) throw ConfigError(path + " is not a JSON object");
  for (const auto& [key, value] : file.items()) {
    if (key == "sim") {
      if (!value.is_boolean()) throw ConfigError("setting sim must be true or false");
      c.sim = value.get<bool>();
    } else if (value.is_array()) {
      for (const auto& item : value) apply(c, key, text_of(item, key));
    } else {
      apply(c, key, text_of(value, key));
    }
  }
}

}  // namespace

const char* usage() {
  return "usage: kiosk-service [--config FILE] [--listen HOST:PORT] [--port DEVICE] [--baud RATE]\n"
         "                     [--printer NAME] [--allow-origin ORIGIN]... [--max-connections N]\n"
         "                     [--sim [--sim-baud RATE]]\n\n"
         "  --listen HOST:PORT   where to serve (default 127.0.0.1:5846; port 0: any free port)\n"
         "  --port DEVICE        serial port of the card reader (/dev/ttyUSB0, COM1, ...)\n"
         "  --baud RATE          open the reader at RATE instead of 9600\n"
         "  --printer NAME       printer to open (default: the one the printer library names)\n"
         "  --allow-origin O     also accept WebSocket clients from web origin O (repeatable)\n"
         "  --max-connections N  connections served at once (default 64)\n"
         "  --sim                the built-in virtual card reader and the simulated printer\n"
         "  --config FILE        settings as a JSON object with the flags' names as keys\n";
}

Config parse_config(int argc, const char* const* argv) {
  Config c;
  std::vector<std::pair<std::string, std::string>> flags;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help") {
      c.help = true;
    } else if (flag == "--sim") {
      c.sim = true;
    } else if (flag.rfind("--", 0) == 0) {
      if (i + 1 >= argc) throw ConfigError(flag + " needs a value");
      flags.emplace_back(flag.substr(2), argv[++i]);
    } else {
      throw ConfigError("unexpected argument " + flag);
    }
  }
  for (const auto& [key, value] : flags)
    if (key == "config") read_file(c, value);
  for (const auto& [key, value] : flags)
    if (key != "config") apply(c, key, value);
  if (!c.sim && c.reader_port.empty() && !c.help)
    throw ConfigError("no card reader: give --port DEVICE or --sim");
  return c;
}

std::vector<std::string> own_origins(const Config& config, std::uint16_t bound_port) {
  const std::string port = ":" + std::to_string(bound_port);
  std::vector<std::string> origins{"http://127.0.0.1" + port, "http://localhost" + port,
                                   "http://[::1]" + port};
  if (config.host != "127.0.0.1" && config.host != "localhost" && config.host != "::1") {
    const bool v6 = config.host.find(':') != std::string::npos;
    origins.push_back("http://" + (v6 ? "[" + config.host + "]" : config.host) + port);
  }
  origins.insert(origins.end(), config.allowed_origins.begin(), config.allowed_origins.end());
  return origins;
}

}  // namespace kiosk
