// A port opened while the diagnostic log is on: it carries the port's log, and at the `frames`
// level it logs every byte written and read. Ports opened with the log off are not wrapped.
#pragma once

#include <memory>
#include <string_view>

#include "link_log.h"
#include "serial/serial_port.h"

namespace tarn {

// Wraps `port` when the environment turns the log on; otherwise hands it back as it is.
std::unique_ptr<platform::SerialPort> with_link_log(std::unique_ptr<platform::SerialPort> port,
                                                    std::string_view name);

// The log of a port, or null when it was opened with the log off.
const LinkLog* link_log_of(platform::SerialPort* port);

}  // namespace tarn
