/*
 * POSIX file functions that each open through open_regular. That refuses a symlink as the last
 * component, FIFOs and devices, and keeps descriptors from child processes. Writes go through
 * write_all, which loops until every byte is out.
 */
#include "posix_regular_file.h"
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarn::platform {

int open_regular(const std::string& path, int flags, unsigned create_mode) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for its other end. It is cleared again once
  // the file is known to be regular.
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                        static_cast<mode_t>(create_mode));
  if (fd < 0) return -1;
  struct stat st {};
  // fstat checks the file actually opened, not whatever the name points to afterwards.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::FILE* open_append_stream(const std::string& path, unsigned create_mode) {
  const int fd = open_regular(path, O_RDWR | O_APPEND | O_CREAT, create_mode);
  if (fd < 0) return nullptr;
  // On success the stream owns the descriptor and closes it with fclose; on failure it is closed
  // here.
  std::FILE* stream = ::fdopen(fd, "a+");
  if (stream == nullptr) ::close(fd);
  return stream;
}

bool append_file(const std::string& path, std::string_view bytes, unsigned create_mode) {
  const int fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT, create_mode);
  if (fd < 0) return false;
  const bool written = write_all(fd, bytes);
  // A failed close counts as failure even when every byte was written.
  return ::close(fd) == 0 && written;
}

bool write_new_file(const std::string& path, std::string_view bytes, unsigned create_mode) {
  // O_EXCL makes the open fail when the name exists, so the unlink below only removes a file this
  // call created.
  const int fd = open_regular(path, O_WRONLY | O_CREAT | O_EXCL, create_mode);
  if (fd < 0) return false;
  const bool written = write_all(fd, bytes);
  if (::close(fd) == 0 && written) return true;
  ::unlink(path.c_str());
  return false;
}

std::optional<std::string> read_regular_file(const std::string& path) {
  const int fd = open_regular(path, O_RDONLY, 0);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read of zero bytes ends the file. A failing read gives nothing, discarding any bytes
    // already read.
    if (n <= 0) {
      ::close(fd);
      if (n < 0) return std::nullopt;
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace tarn::platform
