// The service's settings: flags, and a small JSON file for what a flag does not say.
//
//   kiosk-service [--config FILE] [--listen HOST:PORT] [--port DEVICE] [--baud RATE]
//                 [--printer NAME] [--allow-origin ORIGIN]... [--max-connections N] [--sim]
//                 [--token-file FILE] [--allow-remote]
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fleet_config.h"

namespace kiosk {

struct Config {
  std::string host = "127.0.0.1";  // an IP address ("localhost" is given as 127.0.0.1)
  std::uint16_t listen_port = 5846;
  std::string reader_port;                   // device of the card reader ("" with --sim)
  unsigned baud = 0;                         // 0: 9600 with the library's log file
  std::string printer;                       // "" : the printer the library enumerates
  std::vector<std::string> allowed_origins;  // besides the service's own pages
  unsigned max_connections = 64;
  bool sim = false;
  bool allow_remote = false;  // a --listen address that is not loopback is refused without it
  std::string token_file;
  std::string token;      // read from token_file; "" : clients need no token
  unsigned sim_baud = 0;  // pace the virtual reader at this rate (benchmarks)
  FleetConfig fleet;
  bool no_metrics = false;  // no /metrics, no broker: the service reports nothing
  bool help = false;
};

struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ListenAddress {
  std::string host;  // an IP address
  std::uint16_t port = 0;
};
// "HOST:PORT", "[V6]:PORT" or ":PORT" (127.0.0.1); HOST an IP address or localhost; port 0: any
// free port. Throws ConfigError naming `flag`.
ListenAddress parse_listen(const std::string& flag, const std::string& text);

// Flags override the file given with --config. Throws ConfigError.
Config parse_config(int argc, const char* const* argv);
const char* usage();

// The origins a browser gives the service's own pages.
std::vector<std::string> own_origins(const Config& config, std::uint16_t bound_port);

}  // namespace kiosk
