/*
 * Shows `text` in a task-modal message box only when the process has no usable standard error.
 * When it has one, nothing is shown and false is returned, so the caller can write the text there.
 */
#include "framework/screen_message.h"

// clang-format off
#include "automation/win32_system_types.h"
// clang-format on

namespace tarn::platform::framework {
namespace {

bool has_error_stream() {
  const HANDLE stream = ::GetStdHandle(STD_ERROR_HANDLE);
  // A null or invalid handle counts as no stream. So does one whose file type is unknown, meaning
  // it is not attached to a console, file or pipe.
  return stream != nullptr && stream != INVALID_HANDLE_VALUE &&
         ::GetFileType(stream) != FILE_TYPE_UNKNOWN;
}

}  // namespace

bool show_on_screen(const std::string& text, const std::string& caption) {
  if (has_error_stream()) return false;
  ::MessageBoxW(nullptr, automation::wide_text(text).c_str(),
                automation::wide_text(caption).c_str(), MB_OK | MB_TASKMODAL);
  return true;
}

}  // namespace tarn::platform::framework
