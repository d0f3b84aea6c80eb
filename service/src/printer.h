// The printer and scanner service over the printer library: print a receipt, load and unload a
// page, scan a document.
#pragma once

#include <string>

#include "device.h"

namespace kiosk {

class Printer : public Device {
 public:
  // `name`: the printer to open; empty: the one the library's enumeration names.
  explicit Printer(std::string name);
  ~Printer() override;

 private:
  bool open();
  json status();
  Completion print(Job& job);
  Completion control_media(Job& job);
  Completion scan(Job& job);

  std::string name_;
  bool open_ = false;
  bool page_loaded_ = false;
};

}  // namespace kiosk
