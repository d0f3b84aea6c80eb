/*
 * Resolves `relative` beside the running executable, found by reading the /proc/self/exe link; a
 * failed read or a missing target gives nothing.
 */
#include "install_location.h"

#include <system_error>

namespace tarn::platform {

std::optional<std::filesystem::path> beside_executable(std::string_view relative) {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  auto path = (executable.parent_path() / relative).lexically_normal();
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  return path;
}

}  // namespace tarn::platform
