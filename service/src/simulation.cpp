// kiosk-service-sim's virtual devices: the virtual reader, the simulated printer's own folder and
// the TarnSim.* commands.
#include "simulation.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include "readersim/virtual_reader.h"
#include "sim_customer.h"

namespace kiosk {
namespace {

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

class VirtualDevices : public Simulation {
 public:
  explicit VirtualDevices(unsigned pace_baud)
      : reader_({.link = "", .pace_baud = pace_baud, .record = false}) {
    private_printer_folder();
  }
  std::string reader_path() const override { return reader_.slave_path(); }
  void add_commands(Device& reader, Device& printer) override {
    add_sim_reader_commands(reader, reader_);
    add_sim_printer_commands(printer);
  }

 private:
  readersim::VirtualReader reader_;
};

}  // namespace

std::unique_ptr<Simulation> start_simulation(const Config& config) {
  return std::make_unique<VirtualDevices>(config.sim_baud);
}

}  // namespace kiosk
