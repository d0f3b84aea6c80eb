// The card-reader service over the card-reader library: the reader's port, what the service last
// saw of the card, card entry with cancel, and the unsolicited events when the card moves.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "device.h"
#include "reader_slots.h"

namespace kiosk {

struct ReaderPort {
  std::string path;
  unsigned baud = 0;  // 0: the library's 9600 with its log file
};

// The chip interfaces' indexes in CardReader::chip_protocol, numbered as the reader's slots.
inline constexpr unsigned kContactSlot = tarn::slots::kContact;
inline constexpr unsigned kContactlessSlot = tarn::slots::kContactless;
// chip_protocol of a chip powered by a reset that reported no protocol (the PBOC kernel's), and
// of the contactless card once powered.
inline constexpr char kProtocolNotReported = '?';
inline constexpr char kTypeAPowered = 'A';

class CardReader : public Device {
 public:
  CardReader(boost::asio::io_context& loop, ReaderPort port);
  ~CardReader() override;

  // The open port (opened again when it was not, or was dropped after a link failure); null when
  // it cannot be opened.
  void* port();
  // Drops the port when `result` shows the link to the reader lost, so that the next command opens
  // it again; returns `result`.
  int checked(int result);
  // Asks the reader where the card is and records it; the library's result.
  int query_position(char& position);
  // Records a position the service learnt; sends the status change (and the card's removal).
  void note_position(char position);
  char last_position() const { return position_.load(); }

  // Brings a card into the reader (waiting for the customer when there is none); success, or how
  // the wait ended (canceled, timeOut, a reader failure).
  Completion take_card_in(Job& job);
  // Moves a card that is inside to `where` ('1' head, '2' contacts, '3' antenna); noMedia when
  // there is none inside.
  Completion bring_card_to(char where);

  // The protocol ('0' T=0, '1' T=1) that the last reset of a chip reported: 0 contact, 1..8 SAM
  // sockets 0..7, 9 contactless; 0 while that chip is not powered. The reader cuts a card's power
  // when the card leaves the contacts or the antenna (note_position clears it then).
  std::array<std::atomic<char>, tarn::slots::kCount> chip_protocol{};

  // Common.Status: asks the reader when `fresh`, else reports what the service last saw.
  json status(bool fresh);
  std::mutex& in_use_lock() { return in_use(); }

 protected:
  void command_ended(const Completion& done) override;

 private:
  void watch_gate();
  Completion wait_for_entry(Job& job);
  void drop_port();
  const char* chip_power(int slot) const;
  void note_link(bool up);

  boost::asio::io_context& loop_;
  ReaderPort where_;
  void* port_ = nullptr;
  std::atomic<char> position_{0};       // 0: not known yet
  std::atomic<bool> link_down_{false};  // reported offline; online is reported when it reopens
  boost::asio::steady_timer gate_timer_;
  bool watching_gate_ = false;  // loop thread only
};

// The command families of the card-reader endpoint.
void add_reader_commands(CardReader& reader);
void add_read_raw_data(CardReader& reader);
void add_chip_commands(CardReader& reader);
void add_pboc_commands(CardReader& reader);

// Whether the reader's position character puts the card inside (head, contacts, antenna).
bool card_inside(char position);
// Where the reader's position character puts the card, in XFS4IoT's media words.
const char* media_of(char position);
const char* place_of(char position);
// What a change of position did with the card: "inserted" (from the gate or from outside),
// "ejected" (to the gate), "retained" (from inside to nowhere), "removed" (taken from the gate);
// null for anything else (a move inside, a position learnt after it was unknown).
const char* card_movement(char before, char after);

}  // namespace kiosk
