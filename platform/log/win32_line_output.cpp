#include <windows.h>

#include "line_output.h"
#include "path/win32_regular_file.h"

namespace tarn::platform {
namespace {

class HandleOutput final : public LineOutput {
 public:
  HandleOutput(HANDLE handle, bool owned) : handle_(handle), owned_(owned) {}
  ~HandleOutput() override {
    if (owned_) CloseHandle(handle_);
  }

  void write_line(std::string_view line) override {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line).push_back('\n');
    DWORD written = 0;
    WriteFile(handle_, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
  }

 private:
  HANDLE handle_;
  bool owned_;
};

}  // namespace

std::shared_ptr<LineOutput> stderr_output() {
  static const auto output = std::make_shared<HandleOutput>(GetStdHandle(STD_ERROR_HANDLE), false);
  return output;
}

// Appends (every write goes to the end); only a regular file on a disk is taken, never a link.
std::shared_ptr<LineOutput> open_log_output(const std::string& path) {
  if (path.empty()) return nullptr;
  const HANDLE file = open_regular(path, FILE_APPEND_DATA, OPEN_ALWAYS);
  return file == INVALID_HANDLE_VALUE ? nullptr : std::make_shared<HandleOutput>(file, true);
}

}  // namespace tarn::platform
