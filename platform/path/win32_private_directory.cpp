#include <windows.h>

#include <system_error>

#include "private_directory.h"

namespace tarn::platform {

// A folder in the user's own profile is the user's: made when missing, refused when the name is
// a file or a link (reparse point).
bool make_private_directory(const std::string& path) {
  if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return false;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The temporary folder of a Windows user is that user's already.
std::filesystem::path user_temp_directory(std::string_view prefix) {
  std::error_code error;
  return std::filesystem::temp_directory_path(error) / prefix;
}

}  // namespace tarn::platform
