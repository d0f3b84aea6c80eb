// The virtual devices behind --sim: the virtual card reader on a pseudo-terminal, the simulated
// printer's private folder and the vendor commands that play the customer and the bank
// (sim_customer.h). Only kiosk-service-sim has them (simulation.cpp); the production
// kiosk-service links no simulator and refuses --sim (no_simulation.cpp).
#pragma once

#include <memory>
#include <string>

#include "config.h"
#include "device.h"

namespace kiosk {

class Simulation {
 public:
  virtual ~Simulation() = default;
  // The virtual reader's device, for the card reader to open.
  virtual std::string reader_path() const = 0;
  // Adds the TarnSim.* commands to the card reader and the printer.
  virtual void add_commands(Device& reader, Device& printer) = 0;
};

// The virtual devices for `config`; nullptr in a build without them.
std::unique_ptr<Simulation> start_simulation(const Config& config);

}  // namespace kiosk
