// Where a message goes when the host gave the control no client site: a process with an error
// stream (a console host, a Linux program) gets the text there; a Windows program without one (a
// GUI host such as a browser or a form) gets a system message box.
#pragma once

#include <string>

namespace tarn::platform::framework {

// Shows `text` in a modal system message box when the process has no error stream; false when
// it was not shown (the caller writes it to the error stream).
bool show_on_screen(const std::string& text, const std::string& caption);

}  // namespace tarn::platform::framework
