// A folder that belongs to this user alone, for files that must not be prepared by anyone else.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarn::platform {

// Creates the folder `path` with mode 0700 when it is missing (its parent must exist). True when
// `path` is then a folder, not a symlink, owned by this process's user, that no other user may
// write to; false otherwise, and such a folder is left as it was.
bool make_private_directory(const std::string& path);

// A folder name for this user alone in the temporary folder: "$TMPDIR/<prefix>-<user id>" (default
// /tmp) on POSIX systems, "<the user's temporary folder>\<prefix>" on Windows. Not created here.
std::filesystem::path user_temp_directory(std::string_view prefix);

}  // namespace tarn::platform
