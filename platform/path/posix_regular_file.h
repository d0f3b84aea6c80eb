// The opening and writing steps of the POSIX file functions, also used by the diagnostic log's
// file and the registry store.
#pragma once

#include <string>
#include <string_view>

namespace tarn::platform {

// Opens without following a symlink, without blocking on a FIFO and close-on-exec, and keeps
// the descriptor only for a regular file (then in blocking mode); -1 otherwise.
int open_regular(const std::string& path, int flags, unsigned create_mode);

// Writes all of `bytes` to `fd`, again after an interruption; false when a write fails.
bool write_all(int fd, std::string_view bytes);

}  // namespace tarn::platform
