#include "port_wrapper.h"

#include <mutex>

namespace tarn {
namespace {

std::mutex wrapper_lock;
PortWrapper installed;

}  // namespace

void set_port_wrapper(PortWrapper wrapper) {
  std::lock_guard guard(wrapper_lock);
  installed = std::move(wrapper);
}

std::unique_ptr<platform::SerialPort> apply_port_wrapper(
    std::unique_ptr<platform::SerialPort> port) {
  std::lock_guard guard(wrapper_lock);
  return installed ? installed(std::move(port)) : std::move(port);
}

}  // namespace tarn
