/*
 * Writes log lines to a POSIX descriptor: each line and its line feed are built into one buffer
 * and passed to one write call. The standard error output is one shared object that never closes
 * its descriptor. A log file's descriptor comes from open_regular and is closed when its last
 * reference goes.
 */
#include "line_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "path/posix_regular_file.h"

namespace tarn::platform {
namespace {

class FdOutput final : public LineOutput {
 public:
  FdOutput(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~FdOutput() override {
    if (owned_) ::close(fd_);
  }

  void write_line(std::string_view line) override {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line).push_back('\n');
    // Only an interrupted write is tried again; a failing or short write leaves the line as
    // written.
    while (::write(fd_, whole.data(), whole.size()) < 0 && errno == EINTR) {
    }
  }

 private:
  int fd_;
  bool owned_;
};

}  // namespace

std::shared_ptr<LineOutput> stderr_output() {
  static const auto output = std::make_shared<FdOutput>(STDERR_FILENO, false);
  return output;
}

std::shared_ptr<LineOutput> open_log_output(const std::string& path) {
  if (path.empty()) return nullptr;
  const int fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT, 0640);
  return fd < 0 ? nullptr : std::make_shared<FdOutput>(fd, true);
}

}  // namespace tarn::platform
