/*
 * Resolves `relative` beside the running executable, whose name comes from GetModuleFileNameW for
 * the process's main module; anything missing gives nothing.
 */
#include <windows.h>

#include <system_error>

#include "install_location.h"

namespace tarn::platform {

std::optional<std::filesystem::path> beside_executable(std::string_view relative) {
  wchar_t name[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, name, MAX_PATH);
  // A length equal to MAX_PATH means the name was cut, so it is refused rather than used
  // truncated.
  if (length == 0 || length == MAX_PATH) return std::nullopt;
  auto path = (std::filesystem::path(name).parent_path() / relative).lexically_normal();
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  return path;
}

}  // namespace tarn::platform
