// DEVICENAME of the reader configuration: the serial port, optionally followed by ":<baud>" and
// by ":sams=<n>", the number of SAM sockets exposed as slots (0 to 8, 6 when not given).
#pragma once

#include <optional>
#include <string>

#include "slot.h"

namespace tarn_ifd {

struct DeviceName {
  std::string port;   // as Tarn_CommOpen takes it: a path, COMn or a name under /dev
  unsigned baud = 0;  // 0: the reader's default rate (Tarn_CommOpen, 9600)
  unsigned sams = kDefaultSams;
};

// "/dev/ttyS0", "/dev/ttyUSB0:115200", "COM1:57600", "/dev/ttyS0:9600:sams=8". A name that
// exists as a file is the port itself, colons and all; otherwise a final ":sams=<n>" is the
// socket count, then a final ":<digits>" the rate, and anything else belongs to the port. None for
// an empty name, an empty port, a rate of 0 or too large for a number, or more than 8 sockets.
std::optional<DeviceName> parse_device_name(const std::string& text);

// The port of a CHANNELID: channel n is COMn (/dev/ttyS(n-1)); none for channel 0.
std::optional<DeviceName> channel_device(unsigned long channel);

}  // namespace tarn_ifd
