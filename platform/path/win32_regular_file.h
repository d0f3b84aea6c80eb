// The opening step of the Windows file functions, also used by the diagnostic log's file.
#pragma once

#include <windows.h>

#include <string>

namespace tarn::platform {

// Opens `path` and keeps the handle only for a regular file on a disk (never a link, a device or
// a pipe); INVALID_HANDLE_VALUE otherwise. The handle is not inherited by child processes.
HANDLE open_regular(const std::string& path, DWORD access, DWORD disposition);

}  // namespace tarn::platform
