// A line whose long waits run out in virtual time: a wait gets a short real time for the virtual
// reader to answer, and when nothing came the library's clock jumps past the wait's limit. Only
// for faults whose bytes on the line do not depend on real time (silence, missing bytes).
#pragma once

#include <memory>

#include "serial/serial_port.h"
#include "time/clock.h"

namespace tarn_test {

class VirtualTimePort final : public tarn::platform::SerialPort {
 public:
  // Real time a wait allows the virtual reader, far above its answer time even on a busy machine.
  static constexpr long kSettleMs = 250;

  explicit VirtualTimePort(std::unique_ptr<SerialPort> port) : port_(std::move(port)) {}

  long queued() override { return port_->queued(); }
  bool wait_queued(std::size_t count, long limit_ms) override {
    if (limit_ms <= kSettleMs) return port_->wait_queued(count, limit_ms);
    const std::uint64_t start = tarn::platform::tick_ms();
    if (port_->wait_queued(count, kSettleMs)) return true;
    const auto spent = static_cast<long>(tarn::platform::tick_ms() - start);
    if (spent <= kSettleMs) return false;  // the line failed: no time passes
    if (spent <= limit_ms) tarn::platform::advance_tick_ms(limit_ms + 1 - spent);
    return false;
  }
  long read(std::uint8_t* buffer, std::size_t n) override { return port_->read(buffer, n); }
  long write(const std::uint8_t* buffer, std::size_t n) override { return port_->write(buffer, n); }
  bool purge() override { return port_->purge(); }
  bool close() override { return port_->close(); }

 private:
  std::unique_ptr<SerialPort> port_;
};

}  // namespace tarn_test
