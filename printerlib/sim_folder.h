// Where the simulated printer and scanner live and what they are, read from the environment at
// every call so that a test or a user can change them between calls:
//
//   RKPRINTER_DIR           the devices' folder (default ~/.local/share/rkprinter; without HOME
//                           "rkprinter-<uid>" in $TMPDIR or /tmp)
//   RKPRINTER_NAME          the attached printer's name (default "RKP001")
//   RKPRINTER_ENUM          what printer enumeration answers (default "USB@" + the name)
//   RKPRINTER_SCANNER_PORT  the scanner's serial port number (default 3)
//   RKPRINTER_FAIL          "printer", "scanner" or "printer,scanner": those cannot be opened
//
// The folder holds spool.txt (printed text), scans.txt (readings waiting to be scanned, one a
// line), calls.log (every library call, one a line) and state.txt (the devices after the last
// call). The folder must be this user's own, a real folder that no other user may write to (one
// that is missing is made so, mode 0700); its files are never reached through symlinks.
#pragma once

#include <filesystem>
#include <string>

namespace rkprinter {

struct Settings {
  std::filesystem::path folder;
  std::string printer_name;  // UTF-8
  std::string enumeration;   // UTF-8
  int scanner_port;
  bool printer_fails;
  bool scanner_fails;
};

inline constexpr const char* kDefaultPrinterName = "RKP001";
inline constexpr int kDefaultScannerPort = 3;

Settings current_settings();

std::filesystem::path spool_file();
std::filesystem::path scan_queue_file();
std::filesystem::path call_log_file();
std::filesystem::path state_file();

// Creates `folder` (mode 0700, parents as usual) when missing; true when it is this user's private
// folder. Without one the devices do not open and nothing is written.
bool prepare_folder(const std::filesystem::path& folder);

// Appends bytes to a file of the folder (created when missing); false when that fails.
bool append_to(const std::filesystem::path& file, std::string_view bytes);
// Replaces a file of the folder whole (temporary file, then rename); false when that fails.
bool replace(const std::filesystem::path& file, std::string_view bytes);
// The file's bytes; empty when it cannot be read or is not a regular file.
std::string contents(const std::filesystem::path& file);

}  // namespace rkprinter
