// Tests may put a layer of their own around every port that opens from then on (a line whose
// long waits run in virtual time, say). Nothing in production installs one.
#pragma once

#include <functional>
#include <memory>

#include "serial/serial_port.h"

namespace tarn {

using PortWrapper =
    std::function<std::unique_ptr<platform::SerialPort>(std::unique_ptr<platform::SerialPort>)>;

// Installs `wrapper` for ports opened from now on; an empty one removes it.
void set_port_wrapper(PortWrapper wrapper);

// `port` inside the installed wrapper, or as it is when none is installed.
std::unique_ptr<platform::SerialPort> apply_port_wrapper(
    std::unique_ptr<platform::SerialPort> port);

}  // namespace tarn
