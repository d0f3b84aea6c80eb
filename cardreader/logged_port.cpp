/*
 * Wraps a serial port in a decorator that forwards every call and, at the frames level, logs the
 * bytes each read and write moved. with_link_log reads the environment on each open and wraps the
 * port only when the log is on. link_log_of later finds a port's log by a dynamic_cast, which is
 * skipped until some port has been wrapped.
 */
#include "logged_port.h"

#include <atomic>
#include <string>

namespace tarn {
namespace {

// Set once any port was opened with the log on, so that with the log off looking for a port's
// log costs one load.
std::atomic<bool> any_port_logged{false};

class LoggedPort final : public platform::SerialPort {
 public:
  LoggedPort(std::unique_ptr<SerialPort> port, LinkLog log)
      : port_(std::move(port)), log_(std::move(log)) {}

  const LinkLog& log() const { return log_; }

  long queued() override { return port_->queued(); }
  bool wait_queued(std::size_t count, long limit_ms) override {
    return port_->wait_queued(count, limit_ms);
  }
  long read(std::uint8_t* buffer, std::size_t n) override {
    const long got = port_->read(buffer, n);
    // Only the bytes the call reports as moved are logged, so a failed or empty read logs nothing.
    if (got > 0) log_.frame("<-", {buffer, static_cast<std::size_t>(got)});
    return got;
  }
  long write(const std::uint8_t* buffer, std::size_t n) override {
    const long put = port_->write(buffer, n);
    if (put > 0) log_.frame("->", {buffer, static_cast<std::size_t>(put)});
    return put;
  }
  bool purge() override { return port_->purge(); }
  bool close() override { return port_->close(); }

 private:
  std::unique_ptr<SerialPort> port_;
  LinkLog log_;
};

}  // namespace

std::unique_ptr<platform::SerialPort> with_link_log(std::unique_ptr<platform::SerialPort> port,
                                                    std::string_view name) {
  LogSettings settings = log_settings_from_environment();
  if (settings.level == LogLevel::Off) return port;
  // The flag is only a shortcut for link_log_of; it is set here and never cleared.
  any_port_logged.store(true, std::memory_order_relaxed);
  return std::make_unique<LoggedPort>(std::move(port),
                                      LinkLog(std::string(name), std::move(settings)));
}

const LinkLog* link_log_of(platform::SerialPort* port) {
  if (!any_port_logged.load(std::memory_order_relaxed)) return nullptr;
  const auto* logged = dynamic_cast<const LoggedPort*>(port);
  return logged ? &logged->log() : nullptr;
}

}  // namespace tarn
