// Files in folders that another user may have prepared: the last component of a path is never
// followed when it is a symlink, only a regular file is used (a FIFO or a device is refused
// without waiting on it), and no descriptor is inherited by child processes.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::platform {

// Opens `path` as a stream in mode "a+", creating a missing file with `create_mode` (less the
// umask); null when that fails or the path is not a regular file.
std::FILE* open_append_stream(const std::string& path, unsigned create_mode);

// Appends `bytes` to `path`, created as above when missing; false when that fails.
bool append_file(const std::string& path, std::string_view bytes, unsigned create_mode);

// Writes `bytes` to a new file `path` with `create_mode`; false when the name exists already or
// the write fails (a half-written file is removed again).
bool write_new_file(const std::string& path, std::string_view bytes, unsigned create_mode);

// The whole regular file at `path`; nothing when it is missing, unreadable or not regular.
std::optional<std::string> read_regular_file(const std::string& path);

}  // namespace tarn::platform
