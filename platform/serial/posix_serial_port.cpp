// POSIX backend of the serial line: an exclusively opened tty in raw mode.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "line_definition.h"
#include "serial_port.h"
#include "time/clock.h"

namespace tarn::platform {
namespace {

constexpr std::array<std::pair<unsigned, speed_t>, 12> kSpeeds{{{300, B300},
                                                                {600, B600},
                                                                {1200, B1200},
                                                                {2400, B2400},
                                                                {4800, B4800},
                                                                {9600, B9600},
                                                                {19200, B19200},
                                                                {38400, B38400},
                                                                {57600, B57600},
                                                                {115200, B115200},
                                                                {230400, B230400},
                                                                {460800, B460800}}};

bool apply_definition(int fd, const LineDefinition& line) {
  const auto speed = std::find_if(kSpeeds.begin(), kSpeeds.end(),
                                  [&](const auto& entry) { return entry.first == line.baud; });
  termios tio{};
  if (speed == kSpeeds.end() || tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= kSizes[line.data_bits - 5];
  if (line.parity != 'n') tio.c_cflag |= PARENB | (line.parity == 'o' ? PARODD : 0);
  if (line.stop_bits == 2) tio.c_cflag |= CSTOPB;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return cfsetispeed(&tio, speed->second) == 0 && cfsetospeed(&tio, speed->second) == 0 &&
         tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Restores the settings found at open, clears the exclusive-use flag and closes the descriptor.
bool release_line(int fd, const termios& found) {
  tcsetattr(fd, TCSANOW, &found);
  ioctl(fd, TIOCNXCL);
  return ::close(fd) == 0;
}

// Bytes that arrived are taken from the driver into `pending_` as soon as they are there, so that
// a wait can sleep in poll() until the next one comes; the queue count is both together.
//
// Threads may share a port (an EOT sent while another thread waits for a card). `mutex_` guards
// the buffer and every use of the descriptor but is never held while poll() sleeps; a sleeper is
// counted in `sleepers_`, and close() wakes the sleepers through `wake_fd_` and lets the
// descriptor go only after the last one has left, so its number cannot be reused under them.
class PosixSerialPort final : public SerialPort {
 public:
  PosixSerialPort(int fd, int wake_fd, const termios& found)
      : fd_(fd), wake_fd_(wake_fd), found_(found) {}
  ~PosixSerialPort() override { close(); }

  long queued() override {
    std::lock_guard lock(mutex_);
    return take_arrived() ? static_cast<long>(pending_.size()) : -1;
  }

  bool wait_queued(std::size_t count, long limit_ms) override {
    const std::uint64_t start = tick_ms();
    std::unique_lock lock(mutex_);
    for (;;) {
      if (pending_.size() < count && !take_arrived()) return false;
      if (pending_.size() >= count) return true;
      const long elapsed = static_cast<long>(tick_ms() - start);
      if (limit_ms >= 0 && elapsed > limit_ms) return false;
      const long left = limit_ms < 0 ? -1 : std::min<long>(limit_ms - elapsed + 1, INT_MAX);
      if (!sleep_until(lock, POLLIN, left)) return false;
    }
  }

  // Asks the driver only when the bytes already taken do not suffice.
  long read(std::uint8_t* buffer, std::size_t n) override {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || (pending_.size() < n && !take_arrived())) return -1;
    const std::size_t got = std::min(n, pending_.size());
    std::copy_n(pending_.begin(), got, buffer);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(got));
    return static_cast<long>(got);
  }

  // The descriptor does not block: while the driver's output queue is full the write sleeps
  // like a read does, and gives up after kWriteStallMs without progress.
  long write(const std::uint8_t* buffer, std::size_t n) override {
    std::unique_lock lock(mutex_);
    if (fd_ < 0) return -1;
    long put = 0;
    std::uint64_t progress = tick_ms();
    while (fd_ >= 0 && static_cast<std::size_t>(put) < n) {
      const ssize_t r = ::write(fd_, buffer + put, n - static_cast<std::size_t>(put));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno == EAGAIN) {
        const long stalled = static_cast<long>(tick_ms() - progress);
        if (stalled >= kWriteStallMs || !sleep_until(lock, POLLOUT, kWriteStallMs - stalled)) break;
        continue;
      }
      if (r <= 0) break;
      put += r;
      progress = tick_ms();
    }
    return put > 0 || n == 0 ? put : -1;
  }

  bool purge() override {
    std::lock_guard lock(mutex_);
    pending_.clear();
    return fd_ >= 0 && tcflush(fd_, TCIOFLUSH) == 0;
  }

  // Gives the line back as it was found: the settings of before the open, and without the
  // exclusive-use flag, so that an ordinary user can open it again.
  bool close() override {
    std::unique_lock lock(mutex_);
    if (fd_ < 0) return false;
    const int fd = std::exchange(fd_, -1);
    pending_.clear();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(wake_fd_, &one, sizeof one);
    sleepers_left_.wait(lock, [this] { return sleepers_ == 0; });
    ::close(std::exchange(wake_fd_, -1));
    return release_line(fd, found_);
  }

 private:
  static constexpr long kWriteStallMs = 5000;

  // Moves what the driver holds into `pending_` (the line is raw with VMIN = VTIME = 0 and does
  // not block, so the read returns at once); false when the line cannot be read.
  bool take_arrived() {
    if (fd_ < 0) return false;
    std::uint8_t chunk[512];
    for (;;) {
      const ssize_t r = ::read(fd_, chunk, sizeof chunk);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return errno == EAGAIN;
      pending_.insert(pending_.end(), chunk, chunk + r);
      if (static_cast<std::size_t>(r) < sizeof chunk) return true;
    }
  }

  // Sleeps in poll() without the lock until the line is ready for `events`, the time passes or
  // the port is closed; false on a hang-up, an error or a close.
  bool sleep_until(std::unique_lock<std::mutex>& lock, short events, long timeout_ms) {
    if (fd_ < 0) return false;
    pollfd waits[2] = {{fd_, events, 0}, {wake_fd_, POLLIN, 0}};
    ++sleepers_;
    lock.unlock();
    const int r = poll(waits, 2, static_cast<int>(timeout_ms));
    const int error = errno;
    lock.lock();
    if (--sleepers_ == 0) sleepers_left_.notify_all();
    if (fd_ < 0 || (r < 0 && error != EINTR)) return false;
    return (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
  }

  std::mutex mutex_;
  std::condition_variable sleepers_left_;
  int sleepers_ = 0;
  int fd_;
  int wake_fd_;
  const termios found_;
  std::vector<std::uint8_t> pending_;
};

}  // namespace

std::unique_ptr<SerialPort> open_serial_port(std::string_view port_name,
                                             std::string_view definition) {
  const std::string path = device_path(port_name);
  const auto line = parse_line_definition(definition);
  if (path.empty()) return nullptr;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  termios found{};
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || tcgetattr(fd, &found) != 0) {
    ::close(fd);
    return nullptr;
  }
  const int wake_fd = ioctl(fd, TIOCEXCL) == 0 ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  if (wake_fd < 0) {
    release_line(fd, found);
    return nullptr;
  }
  // From here the port owns both descriptors; dropping it gives the line back.
  auto port = std::make_unique<PosixSerialPort>(fd, wake_fd, found);
  if (!line || !apply_definition(fd, *line)) return nullptr;
  return port;
}

}  // namespace tarn::platform
