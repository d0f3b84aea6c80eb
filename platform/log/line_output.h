// Where diagnostic lines go: standard error or a log file. Each line leaves in one write call, so
// lines written by several threads at once never mix.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tarn::platform {

class LineOutput {
 public:
  virtual ~LineOutput() = default;
  // Writes `line` and a line feed.
  virtual void write_line(std::string_view line) = 0;
};

// The process's standard error (never closed).
std::shared_ptr<LineOutput> stderr_output();

// `path` opened for appending, created with mode 0640 when missing. Refused (null) when it is a
// symbolic link or anything but a regular file, or cannot be opened; a FIFO never blocks the
// open. The descriptor is not inherited by child processes.
std::shared_ptr<LineOutput> open_log_output(const std::string& path);

}  // namespace tarn::platform
