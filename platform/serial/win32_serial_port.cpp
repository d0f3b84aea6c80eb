// Windows backend of the serial line: a COM port opened exclusively through the comm API. Every
// wait is an overlapped read that the system completes when a byte arrives or the time-out passes,
// so a waiting thread sleeps in the kernel instead of polling the queue.
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "line_definition.h"
#include "serial_port.h"
#include "time/clock.h"

namespace tarn::platform {
namespace {

constexpr DWORD kQueueSize = 4096;
constexpr DWORD kWriteLimitMs = 5000;
// The longest single wait; a wait without limit is a series of these.
constexpr DWORD kLongestWaitMs = 60'000;

bool apply_definition(HANDLE port, std::string_view definition) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!parse_line_definition(definition) || !GetCommState(port, &dcb)) return false;
  const std::string text(definition);
  if (!BuildCommDCBA(text.c_str(), &dcb)) return false;
  dcb.fBinary = TRUE;
  dcb.fParity = dcb.Parity != NOPARITY;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  // Reads return at once with what is queued until a wait asks for more (see set_read_wait).
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.WriteTotalTimeoutConstant = kWriteLimitMs;
  return SetCommState(port, &dcb) && SetupComm(port, kQueueSize, kQueueSize) &&
         SetCommTimeouts(port, &timeouts);
}

// An event-backed OVERLAPPED for one transfer at a time.
class Overlapped {
 public:
  Overlapped() { io_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() {
    if (io_.hEvent) CloseHandle(io_.hEvent);
  }
  Overlapped(const Overlapped&) = delete;
  Overlapped& operator=(const Overlapped&) = delete;

  bool valid() const { return io_.hEvent != nullptr; }
  // Starts the transfer that `start` issues and waits for its end; the count moved or -1.
  template <typename Start>
  long run(HANDLE port, Start start) {
    ResetEvent(io_.hEvent);
    DWORD moved = 0;
    if (!start(&io_) && GetLastError() != ERROR_IO_PENDING) return -1;
    if (GetOverlappedResult(port, &io_, &moved, TRUE)) return static_cast<long>(moved);
    // A transfer that ran into the port's time-out ends with what it moved.
    const DWORD error = GetLastError();
    return error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT ? static_cast<long>(moved) : -1;
  }

 private:
  OVERLAPPED io_{};
};

// Bytes are taken from the driver into `pending_`; the queue count is both together.
//
// Threads may share a port (an EOT sent while another thread waits for a card). `mutex_` guards
// the buffer and the handle but is never held while a transfer sleeps; one read at a time runs
// (`read_mutex_`: the comm time-outs belong to the handle), one write at a time (`write_mutex_`).
// close() cancels the transfers in flight, waits until their threads have left and only then lets
// the handle go.
class Win32SerialPort final : public SerialPort {
 public:
  explicit Win32SerialPort(HANDLE port) : port_(port) {}
  ~Win32SerialPort() override { close(); }

  bool ready() const { return reads_.valid() && writes_.valid(); }

  long queued() override {
    std::lock_guard lock(mutex_);
    DWORD errors = 0;
    COMSTAT status{};
    if (port_ == INVALID_HANDLE_VALUE || !ClearCommError(port_, &errors, &status)) return -1;
    return static_cast<long>(pending_.size() + status.cbInQue);
  }

  bool wait_queued(std::size_t count, long limit_ms) override {
    const std::uint64_t start = tick_ms();
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (pending_.size() >= count) return true;
      }
      const long elapsed = static_cast<long>(tick_ms() - start);
      if (limit_ms >= 0 && elapsed > limit_ms) return false;
      const DWORD left =
          limit_ms < 0 ? kLongestWaitMs
                       : static_cast<DWORD>(std::min<long>(limit_ms - elapsed + 1, kLongestWaitMs));
      if (!take_arrived(left)) return false;
    }
  }

  // Asks the driver only when the bytes already taken do not suffice.
  long read(std::uint8_t* buffer, std::size_t n) override {
    if (!enough_pending(n) && !take_arrived(0)) return -1;
    std::lock_guard lock(mutex_);
    if (port_ == INVALID_HANDLE_VALUE) return -1;
    const std::size_t got = std::min(n, pending_.size());
    std::copy_n(pending_.begin(), got, buffer);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(got));
    return static_cast<long>(got);
  }

  long write(const std::uint8_t* buffer, std::size_t n) override {
    std::lock_guard writing(write_mutex_);
    const HANDLE port = enter();
    if (port == INVALID_HANDLE_VALUE) return -1;
    const long put = n == 0 ? 0 : writes_.run(port, [&](OVERLAPPED* io) {
      return WriteFile(port, buffer, static_cast<DWORD>(n), nullptr, io);
    });
    leave();
    return put > 0 || n == 0 ? put : -1;
  }

  bool purge() override {
    std::lock_guard lock(mutex_);
    pending_.clear();
    return port_ != INVALID_HANDLE_VALUE &&
           PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
  }

  bool close() override {
    std::unique_lock lock(mutex_);
    if (port_ == INVALID_HANDLE_VALUE) return false;
    const HANDLE port = std::exchange(port_, INVALID_HANDLE_VALUE);
    pending_.clear();
    CancelIoEx(port, nullptr);
    transfers_left_.wait(lock, [this] { return transfers_ == 0; });
    return CloseHandle(port);
  }

 private:
  bool enough_pending(std::size_t n) {
    std::lock_guard lock(mutex_);
    return pending_.size() >= n;
  }

  // The handle for one transfer, counted so that close() waits for it; invalid once closed.
  HANDLE enter() {
    std::lock_guard lock(mutex_);
    if (port_ != INVALID_HANDLE_VALUE) ++transfers_;
    return port_;
  }
  void leave() {
    std::lock_guard lock(mutex_);
    if (--transfers_ == 0) transfers_left_.notify_all();
  }

  // Reads what has arrived into `pending_`, first waiting up to `wait_ms` for it when nothing is
  // there (0: at once). A wait that ends without a byte is not a failure; false when the line
  // cannot be read or the port was closed.
  bool take_arrived(DWORD wait_ms) {
    std::lock_guard reading(read_mutex_);
    const HANDLE port = enter();
    if (port == INVALID_HANDLE_VALUE) return false;
    std::uint8_t chunk[512];
    long got = set_read_wait(port, wait_ms) ? 0 : -1;
    if (got == 0) {
      got = reads_.run(
          port, [&](OVERLAPPED* io) { return ReadFile(port, chunk, sizeof chunk, nullptr, io); });
    }
    leave();
    std::lock_guard lock(mutex_);
    if (got < 0 || port_ == INVALID_HANDLE_VALUE) return false;
    pending_.insert(pending_.end(), chunk, chunk + got);
    return true;
  }

  // Without a wait a read returns at once with what is queued. With one it returns when the wait
  // passes, or as soon as the line is quiet for a millisecond after bytes came.
  bool set_read_wait(HANDLE port, DWORD wait_ms) {
    if (wait_ms == read_wait_ms_) return true;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = wait_ms ? 1 : MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = wait_ms;
    timeouts.WriteTotalTimeoutConstant = kWriteLimitMs;
    if (!SetCommTimeouts(port, &timeouts)) return false;
    read_wait_ms_ = wait_ms;
    return true;
  }

  std::mutex mutex_;
  std::condition_variable transfers_left_;
  int transfers_ = 0;
  HANDLE port_;
  std::vector<std::uint8_t> pending_;
  std::mutex read_mutex_;
  DWORD read_wait_ms_ = 0;  // guarded by read_mutex_; as set at open
  Overlapped reads_;
  std::mutex write_mutex_;
  Overlapped writes_;
};

}  // namespace

std::unique_ptr<SerialPort> open_serial_port(std::string_view port_name,
                                             std::string_view definition) {
  const std::string path = device_path(port_name);
  if (path.empty()) return nullptr;
  // No sharing: a second open of the port fails while this handle holds it.
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  auto port = std::make_unique<Win32SerialPort>(handle);
  if (!port->ready() || !apply_definition(handle, definition) || !port->purge()) return nullptr;
  return port;
}

}  // namespace tarn::platform
