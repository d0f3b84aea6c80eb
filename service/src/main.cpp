// kiosk-service: the terminal's devices for web pages and other software, as XFS4IoT services
// over WebSocket, with the kiosk page and its JavaScript client served at http://HOST:PORT/.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "Tarn_DLL.h"
#include "card_reader.h"
#include "config.h"
#include "fleet_telemetry.h"
#include "printer.h"
#include "server.h"
#include "sim_customer.h"

namespace {

using namespace kiosk;

// The simulated printer keeps its folder in a fresh private one unless RKPRINTER_DIR names one.
void private_printer_folder() {
  if (std::getenv("RKPRINTER_DIR")) return;
  namespace fs = std::filesystem;
  std::random_device random;
  const fs::path folder =
      fs::temp_directory_path() / ("kiosk-service-printer-" + std::to_string(random()));
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  setenv("RKPRINTER_DIR", folder.c_str(), 1);
}

// Runs the loop until SIGINT or SIGTERM. An exception that escapes one of its handlers is the
// fault of one session, not of the service: it is reported and the loop goes on.
void run(boost::asio::io_context& loop) {
  for (;;) {
    try {
      loop.run();
      return;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kiosk-service: %s (the loop goes on)\n", e.what());
    }
  }
}

int serve(const Config& config) {
  boost::asio::io_context loop(1);
  std::unique_ptr<readersim::VirtualReader> sim;
  ReaderPort port{config.reader_port, config.baud};
  if (config.sim) {
    sim = std::make_unique<readersim::VirtualReader>(
        readersim::ReaderOptions{.link = "", .pace_baud = config.sim_baud, .record = false});
    port.path = sim->slave_path();
    private_printer_folder();
  }
  CardReader reader(loop, port);
  add_reader_commands(reader);
  add_read_raw_data(reader);
  add_chip_commands(reader);
  add_pboc_commands(reader);
  Printer printer(config.printer);
  if (sim) {
    add_sim_reader_commands(reader, *sim);
    add_sim_printer_commands(printer);
  }
  const std::map<std::string, Device*> devices{{"cardreader", &reader}, {"printer", &printer}};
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
  run(loop);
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
