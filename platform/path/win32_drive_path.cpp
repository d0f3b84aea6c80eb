#include <windows.h>

#include "drive_path.h"

namespace tarn::platform {

std::string drive_d_root() {
  return "D:";
}

// Drive D is the machine's own; other drives and relative paths are not mapped.
std::optional<std::string> map_drive_path(std::string_view windows_path) {
  if (windows_path.size() < 3 || (windows_path[0] | 0x20) != 'd' || windows_path[1] != ':' ||
      windows_path[2] != '\\')
    return {};
  return std::string(windows_path);
}

bool make_directory(const std::string& path) {
  return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace tarn::platform
