#include "serial_port.h"

namespace tarn::platform {

// "\\.\" + the name, so that COM10 and above open too; a name given as a device path is kept.
std::string device_path(std::string_view name) {
  if (name.empty()) return {};
  if (name.substr(0, 2) == "\\\\") return std::string(name);
  return "\\\\.\\" + std::string(name);
}

}  // namespace tarn::platform
