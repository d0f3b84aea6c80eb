/*
 * Simulated printer and scanner kept as in-memory state. The open calls check the current settings
 * and require the device folder to be ready. Printing appends to the spool file, and scanning
 * hands over what take_reading gives, but only once the scanner is open and its light is on. Most
 * calls return 1 for success and 0 for failure, and the close calls return whether the device was
 * open.
 */
#include "devices.h"

#include <cmath>
#include <sstream>

#include "scan_queue.h"
#include "utf.h"

namespace rkprinter {

int Devices::open_printer(const char16_t* name, const Settings& settings) {
  // The previous printer is dropped first, so a failed open leaves the printer closed. The given
  // name, converted to UTF-8, must equal the configured name exactly.
  printer_.reset();
  if (name == nullptr || settings.printer_fails || !prepare_folder(settings.folder) ||
      to_utf8(name) != settings.printer_name)
    return 0;
  printer_ = settings.printer_name;
  return 1;
}

int Devices::close_printer() {
  const bool was_open = printer_.has_value();
  printer_.reset();
  return was_open;
}

int Devices::set_page_length(double length) {
  // NaN, the infinities, zero and negative lengths are refused, and the old length stays.
  if (!std::isfinite(length) || length <= 0) return 0;
  page_length_ = length;
  return 1;
}

int Devices::print(const char* text, int mode) {
  // Mode 1 ends the text with a newline and mode 0 writes it as it is; any other mode fails, as
  // does a closed printer.
  if (!printer_ || text == nullptr || (mode != 0 && mode != 1)) return 0;
  return append_to(spool_file(), std::string(text) + (mode == 1 ? "\n" : ""));
}

int Devices::move_page(bool in) {
  if (!printer_) return 0;
  page_in_ = in;
  return 1;
}

int Devices::open_scanner(int port, const Settings& settings) {
  // Closing first means that a failed open leaves the scanner closed and its light off.
  close_scanner();
  if (settings.scanner_fails || port != settings.scanner_port || !prepare_folder(settings.folder))
    return 0;
  scanner_open_ = true;
  scanner_port_ = port;
  return 1;
}

int Devices::set_light_duration(int seconds) {
  if (seconds <= 0) return 0;
  light_seconds_ = seconds;
  return 1;
}

int Devices::switch_light(bool on) {
  if (!scanner_open_) return 0;
  light_on_ = on;
  return 1;
}

int Devices::clear_cache() const {
  return scanner_open_;
}

int Devices::close_scanner() {
  const bool was_open = scanner_open_;
  scanner_open_ = false;
  light_on_ = false;
  return was_open;
}

std::optional<std::string> Devices::scan() {
  // The scanner must be open and its light on; otherwise nothing is taken from the queue.
  if (!scanner_open_ || !light_on_) return std::nullopt;
  return take_reading();
}

std::string Devices::describe() const {
  std::ostringstream out;
  out << "printer: " << (printer_ ? "open " + *printer_ : "closed") << "\n"
      << "page: " << (page_in_ ? "in" : "out") << "\n"
      << "page length: " << page_length_ << "\n"
      << "scanner: " << (scanner_open_ ? "open on port " + std::to_string(scanner_port_) : "closed")
      << "\n"
      << "light: " << (light_on_ ? "on" : "off") << "\n"
      << "light duration: " << light_seconds_ << " s\n";
  return out.str();
}

}  // namespace rkprinter
