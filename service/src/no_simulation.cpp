// The production service: no virtual devices.
#include "simulation.h"

namespace kiosk {

std::unique_ptr<Simulation> start_simulation(const Config&) {
  return nullptr;
}

}  // namespace kiosk
