#include "framework/screen_message.h"

namespace tarn::platform::framework {

// A POSIX program always has its error stream; the control draws no windows of its own.
bool show_on_screen(const std::string&, const std::string&) {
  return false;
}

}  // namespace tarn::platform::framework
