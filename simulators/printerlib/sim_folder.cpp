/*
 * Derives the simulator's settings and file paths from environment variables on every call, so a
 * changed variable takes effect at the next call, and gives the folder's files their writing and
 * reading helpers. Writers first create the folder; replace writes a temporary file and renames it
 * over the target.
 */
#include "sim_folder.h"

#include <charconv>
#include <cstdlib>
#include <sstream>

#include "path/private_directory.h"
#include "path/regular_file.h"

namespace rkprinter {
namespace {

std::string environment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset.
  return value != nullptr && *value != '\0' ? value : fallback;
}

constexpr unsigned kFileMode = 0600;

// Under the user's home folder (HOME, or USERPROFILE on Windows); else a folder of the user's own
// in the temporary folder.
std::filesystem::path default_folder() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    const std::string home = environment(name, "");
    if (!home.empty()) return std::filesystem::path(home) / ".local/share/rkprinter";
  }
  return tarn::platform::user_temp_directory("rkprinter");
}

// A port number that is not a number leaves the default.
int port_number(const std::string& text) {
  int port = kDefaultScannerPort;
  // The whole text must parse: "12x" stops at x and "" fails, both giving the default.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  return error == std::errc() && end == text.data() + text.size() ? port : kDefaultScannerPort;
}

// Matches whole comma-separated items, so "printer,scanner" sets both failures but "printer,
// scanner" only the first.
bool listed(const std::string& list, const std::string& word) {
  std::istringstream items(list);
  for (std::string item; std::getline(items, item, ',');)
    if (item == word) return true;
  return false;
}

}  // namespace

Settings current_settings() {
  Settings s;
  s.folder = environment("RKPRINTER_DIR", default_folder().string());
  s.printer_name = environment("RKPRINTER_NAME", kDefaultPrinterName);
  // By default the enumeration is "USB@" followed by the printer name.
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

bool prepare_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  // Errors here are ignored; the result of make_private_directory on the folder itself decides.
  std::filesystem::create_directories(folder.parent_path(), ignored);
  return tarn::platform::make_private_directory(folder.string());
}

bool append_to(const std::filesystem::path& file, std::string_view bytes) {
  return prepare_folder(file.parent_path()) &&
         tarn::platform::append_file(file.string(), bytes, kFileMode);
}

bool replace(const std::filesystem::path& file, std::string_view bytes) {
  if (!prepare_folder(file.parent_path())) return false;
  // A failed write leaves the target untouched, since only the rename touches it.
  const std::string temporary = file.string() + ".new";
  std::error_code error;
  std::filesystem::remove(temporary, error);  // left by a process that died; a symlink goes too
  if (!tarn::platform::write_new_file(temporary, bytes, kFileMode)) return false;
  std::filesystem::rename(temporary, file, error);  // a symlink named `file` is replaced itself
  if (!error) return true;
  // A failed rename removes the temporary and leaves the target as it was.
  std::filesystem::remove(temporary, error);
  return false;
}

std::string contents(const std::filesystem::path& file) {
  // A missing or unreadable file reads as empty, so callers cannot tell the two apart.
  return tarn::platform::read_regular_file(file.string()).value_or("");
}

}  // namespace rkprinter
