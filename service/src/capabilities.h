// Common.Capabilities' lists of commands and events: each interface with its commands and events
// keyed by name, with the versions the service speaks. The vendor's own commands (names beginning
// "Tarn") are listed apart, in the same shape, so that "interfaces" names only standard ones.
#pragma once

#include <string>
#include <vector>

#include "envelope.h"

namespace kiosk {

// Common.Cancel is answered by the connection itself, for every device.
inline constexpr const char* kCancelCommand = "Common.Cancel";

// {"interfaces": [...], "tarn": {"interfaces": [...]}} for these commands and events: each name
// goes to the interface its prefix ("CardReader.Move": CardReader) names.
json interfaces_of(const std::vector<std::string>& commands,
                   const std::vector<std::string>& events);

}  // namespace kiosk
