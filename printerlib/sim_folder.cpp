/*
 * Reads the simulated devices' settings from environment variables anew at each call, so every
 * path into the folder follows a change to RKPRINTER_DIR made between calls. It also appends to
 * the folder's files, replaces them and reads them, creating any missing parent folders before
 * writing.
 */
#include "sim_folder.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace rkprinter {
namespace {

std::string environment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one both give the fallback.
  return value != nullptr && *value != '\0' ? value : fallback;
}

// Under the user's home folder (HOME, or USERPROFILE on Windows); the temporary folder without one.
std::filesystem::path default_folder() {
  // HOME is checked first, so USERPROFILE counts only when HOME is unset or empty. With neither
  // set, the temporary folder is used.
  for (const char* name : {"HOME", "USERPROFILE"}) {
    const std::string home = environment(name, "");
    if (!home.empty()) return std::filesystem::path(home) / ".local/share/rkprinter";
  }
  return std::filesystem::temp_directory_path() / "rkprinter";
}

// A port number that is not a number leaves the default.
int port_number(const std::string& text) {
  int port = kDefaultScannerPort;
  // from_chars must consume the whole text. An empty string, "3x" or a value too large for int
  // each leave the default port 3.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  return error == std::errc() && end == text.data() + text.size() ? port : kDefaultScannerPort;
}

bool listed(const std::string& list, const std::string& word) {
  std::istringstream items(list);
  // Items are compared whole, with no trimming. For example, "printer, scanner" lists "printer"
  // but not "scanner", because the second item is " scanner" with a leading space.
  for (std::string item; std::getline(items, item, ',');)
    if (item == word) return true;
  return false;
}

}  // namespace

Settings current_settings() {
  Settings s;
  s.folder = environment("RKPRINTER_DIR", default_folder().string());
  s.printer_name = environment("RKPRINTER_NAME", kDefaultPrinterName);
  // The default enumeration uses the name already chosen, so RKPRINTER_NAME=X gives "USB@X".
  s.enumeration = environment("RKPRINTER_ENUM", "USB@" + s.printer_name);
  s.scanner_port = port_number(environment("RKPRINTER_SCANNER_PORT", ""));
  const std::string failing = environment("RKPRINTER_FAIL", "");
  s.printer_fails = listed(failing, "printer");
  s.scanner_fails = listed(failing, "scanner");
  return s;
}

std::filesystem::path spool_file() {
  return current_settings().folder / "spool.txt";
}
std::filesystem::path scan_queue_file() {
  return current_settings().folder / "scans.txt";
}
std::filesystem::path call_log_file() {
  return current_settings().folder / "calls.log";
}
std::filesystem::path state_file() {
  return current_settings().folder / "state.txt";
}

bool append_to(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code ignored;
  // A failure to create the folder is ignored here; the open that follows then fails, and the
  // flush result reports it as false.
  std::filesystem::create_directories(file.parent_path(), ignored);
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

bool replace(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  // The bytes go to a sibling "<name>.new" first, so a failed write or rename leaves the old file
  // as it was. The temporary file is removed on either failure.
  const std::filesystem::path temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::filesystem::remove(temporary, error);
      return false;
    }
  }
  std::filesystem::rename(temporary, file, error);
  if (!error) return true;
  std::filesystem::remove(temporary, error);
  return false;
}

std::string contents(const std::filesystem::path& file) {
  // A file that cannot be opened yields an empty string.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace rkprinter
