// Where an installed program finds the files installed with it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarn::platform {

// "<folder of the running executable>/<relative>" when that exists, so that a tree installed
// under any prefix (or staged in a scratch folder) finds its own files; otherwise nothing.
std::optional<std::filesystem::path> beside_executable(std::string_view relative);

}  // namespace tarn::platform
