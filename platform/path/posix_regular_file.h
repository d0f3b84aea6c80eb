// The opening step of the POSIX file functions, also used by the diagnostic log's file.
#pragma once

#include <string>

namespace tarn::platform {

// Opens without following a symlink, without blocking on a FIFO and close-on-exec, and keeps
// the descriptor only for a regular file (then in blocking mode); -1 otherwise.
int open_regular(const std::string& path, int flags, unsigned create_mode);

}  // namespace tarn::platform
