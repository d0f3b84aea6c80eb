// kiosk-service: the terminal's devices for web pages and other software, as XFS4IoT services
// over WebSocket, with the kiosk page and its JavaScript client served at http://HOST:PORT/.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "Tarn_DLL.h"
#include "card_reader.h"
#include "config.h"
#include "fleet_telemetry.h"
#include "printer.h"
#include "server.h"
#include "service_log.h"
#include "simulation.h"

namespace {

using namespace kiosk;

// Runs the loop until SIGINT or SIGTERM. An exception that escapes one of its handlers is the
// fault of one session, not of the service: it is reported and the loop goes on.
void run(boost::asio::io_context& loop) {
  for (;;) {
    try {
      loop.run();
      return;
    } catch (const std::exception& e) {
      service_log::error(std::string(e.what()) + " (the loop goes on)");
    }
  }
}

// The service's log, and the library's own at `error` unless TARN_LOG asks otherwise: a failed
// command's line from the library (its link cause) then comes just before the service's.
void start_logs() {
  service_log::configure();
  setenv("TARN_LOG", "error", 0);
}

int serve(const Config& config) {
  start_logs();
  boost::asio::io_context loop(1);
  std::unique_ptr<Simulation> sim;
  ReaderPort port{config.reader_port, config.baud};
  if (config.sim) {
    sim = start_simulation(config);
    if (!sim)
      throw ConfigError("--sim: this kiosk-service has no virtual devices (kiosk-service-sim has)");
    port.path = sim->reader_path();
  }
  CardReader reader(loop, port);
  add_reader_commands(reader);
  add_read_raw_data(reader);
  add_chip_commands(reader);
  add_pboc_commands(reader);
  Printer printer(config.printer);
  if (sim) sim->add_commands(reader, printer);
  const std::map<std::string, Device*> devices{{"cardreader", &reader}, {"printer", &printer}};
  for (const auto& [name, device] : devices) device->report_to(no_telemetry(), name);
  Server server(loop, config, devices);
  const Fleet fleet = start_fleet(config, server, devices);
  // Before the line that says the service is ready: a SIGTERM right after it stops it cleanly.
  boost::asio::signal_set signals(loop, SIGINT, SIGTERM);
  signals.async_wait([&loop](const boost::system::error_code&, int) { loop.stop(); });
  std::printf("kiosk-service: http://%s:%u/ (card reader %s%s)%s%s\n",
              config.host.find(':') == std::string::npos ? config.host.c_str()
                                                         : ("[" + config.host + "]").c_str(),
              server.port(), port.path.c_str(), sim ? ", virtual" : "",
              fleet.metrics_url.empty() ? "" : " metrics ", fleet.metrics_url.c_str());
  std::fflush(stdout);
  service_log::info("started: http://" + config.host + ":" + std::to_string(server.port()) +
                    "/, card reader " + port.path + (sim ? " (virtual)" : ""));
  run(loop);
  service_log::info("stopping: running commands stop, the reader's port closes");
  // Running commands stop and the port closes; the sessions still held by the loop are left
  // to the end of the process (nothing is destroyed: no session can reach a device that is gone).
  reader.stop_workers();
  printer.stop_workers();
  if (void* p = reader.port()) Tarn_CommClose(p);
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Config config = parse_config(argc, argv);
    if (config.help) {
      std::fputs(usage(), stdout);
      return 0;
    }
    return serve(config);
  } catch (const ConfigError& e) {
    std::fprintf(stderr, "kiosk-service: %s\n%s", e.what(), usage());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kiosk-service: %s\n", e.what());
    return 1;
  }
}
