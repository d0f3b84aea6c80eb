// One reader configured in pcscd: its serial port, opened again on demand after the link was
// lost, and what the driver keeps about its slots (ATRs, protocols, the selected SAM socket, the
// card position). Every method serialises itself on the reader's lock. Presence, which pcscd asks
// for all the time, answers from its last answer while the reader is busy and that answer is
// fresh; an older one waits for the command in progress and goes before every other waiting
// command, so that a removal shows within kPresenceBound however busy the other slots are.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

#include "contactless_atr.h"
#include "device_name.h"
#include "ifd.h"
#include "slot.h"

namespace tarn_ifd {

class Reader {
 public:
  explicit Reader(DeviceName name);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool open();  // false when the port cannot be opened
  SlotLayout layout() const { return {name_.sams}; }

  RESPONSECODE presence(unsigned slot);
  RESPONSECODE power(unsigned slot, DWORD action, Bytes& atr);
  RESPONSECODE set_protocol(unsigned slot, DWORD protocol);  // SCARD_PROTOCOL_T0 or _T1
  // `protocol` is the I/O header's: 0 T=0, 1 T=1. `length`: in the room, out the response.
  RESPONSECODE transmit(unsigned slot, DWORD protocol, std::span<const std::uint8_t> apdu,
                        std::uint8_t* response, DWORD& length);
  Bytes atr(unsigned slot);
  RESPONSECODE control(unsigned slot, DWORD code, std::span<const std::uint8_t> in,
                       std::uint8_t* out, DWORD room, DWORD& returned);

 private:
  using Clock = std::chrono::steady_clock;
  enum class FieldChip { Unknown, None, TypeA, TypeB };

  struct SlotState {
    Bytes atr;              // empty: not powered
    std::uint8_t protocol;  // 0 T=0, 1 T=1, as the reset reported it
    bool lost = false;      // its power went with the link or the card: reported absent once
  };
  struct SamProbe {
    std::optional<bool> present;
    Clock::time_point at;
  };

  // Turns at the reader's lock (reader_lock.cpp). A presence check that waits goes first; other
  // commands take the lock after it; a card entry lets the waiting commands go between slices.
  void lock_ahead(std::unique_lock<std::mutex>& lock);
  std::unique_lock<std::mutex> lock_after_presence();
  void let_waiting_commands_go(std::unique_lock<std::mutex>& lock);

  // The port (reader_port.cpp).
  // Runs one library command on the port (opened first if need be); `what` names it in the log.
  int call(const char* what, const std::function<int(void*)>& command);
  void drop_port();
  bool reopen();
  bool still_answers();  // the reader answers a position query on the open port
  void forget(unsigned slot, bool report_absent);
  void card_moved();

  // Presence (presence.cpp).
  RESPONSECODE check_presence(unsigned slot);
  std::optional<std::uint8_t> position();
  std::optional<FieldChip> field_chip();
  std::optional<bool> sam_present(unsigned socket);

  // Power and exchanges (slot_power.cpp, slot_exchange.cpp).
  int select_socket(unsigned socket);
  RESPONSECODE power_contact(unsigned slot, const Slot& where, DWORD action);
  RESPONSECODE power_field(DWORD action);
  RESPONSECODE keep_atr(unsigned slot, int result, std::uint8_t protocol, Bytes atr);

  // Vendor control codes (vendor_control.cpp).
  RESPONSECODE enter(std::uint8_t target, std::uint32_t wait, std::uint8_t* out, DWORD& returned);
  RESPONSECODE moved(std::optional<std::uint8_t> before, int result, std::uint8_t* out,
                     DWORD& returned);
  RESPONSECODE read_stripe(int tracks, std::uint8_t* out, DWORD room, DWORD& returned);
  RESPONSECODE report_position(bool with_sensors, std::uint8_t* out, DWORD room, DWORD& returned);
  std::optional<std::uint8_t> query_position();
  void keep_position(std::uint8_t at);

  DeviceName name_;
  std::mutex mutex_;
  void* port_ = nullptr;
  Clock::time_point last_open_{};
  bool absent_ = false;   // the last attempt to open the port failed (logged once)
  bool polling_ = false;  // a presence check is running
  std::optional<std::uint8_t> position_;
  Clock::time_point position_at_{};
  FieldChip field_ = FieldChip::Unknown;
  std::optional<unsigned> selected_socket_;
  std::array<SlotState, kMaxSlots> slots_{};
  std::array<SamProbe, kSamSockets> sams_{};
  std::array<std::atomic<RESPONSECODE>, kMaxSlots> answers_{};
  std::array<std::atomic<Clock::time_point>, kMaxSlots> answered_at_{};
  std::atomic<int> presence_waiting_ = 0;
  std::atomic<int> commands_waiting_ = 0;
  std::atomic<unsigned> turns_ = 0;  // how often a command took the lock
};

}  // namespace tarn_ifd
