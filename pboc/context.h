// The process-wide transaction context, the tag search over card replies, and the terminal data
// the kernel gives a card that asks for a data-object list (DOL).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace ferro {

// Values of the last field 55, as the final result reports them.
struct SavedField55 {
  std::array<std::uint8_t, 3> terminal_capabilities{};
  std::array<std::uint8_t, 5> tvr{};
  std::array<std::uint8_t, 2> atc{};
  std::array<std::uint8_t, 2> aip{};
  std::array<std::uint8_t, 2> country_code{};
  std::array<std::uint8_t, 3> txn_date{};
  std::array<std::uint8_t, 6> amount{};
  std::array<std::uint8_t, 2> currency_code{};
  std::array<std::uint8_t, 6> amount_other{};
  std::array<std::uint8_t, 4> unpredictable_number{};
};

inline constexpr int kDolCapacity = 100;  // PDOL, CDOL1 and CDOL2 as read from the card
inline constexpr int kTrack2Capacity = 100;
inline constexpr int kFirstGacCapacity = 200;  // the whole first GENERATE AC command

struct PbocContext {
  std::uint8_t trans_type = 0;
  std::array<std::uint8_t, 6> amount{};  // BCD
  std::array<std::uint8_t, 4> unpredictable_number{};
  std::array<std::uint8_t, 3> txn_date{};  // BCD YY MM DD
  std::array<std::uint8_t, kDolCapacity> cdol1{};
  std::uint8_t cdol1_len = 0;
  std::array<std::uint8_t, kDolCapacity> cdol2{};
  std::uint8_t cdol2_len = 0;
  std::array<std::uint8_t, 2> aip{};
  std::array<std::uint8_t, kTrack2Capacity> track2{};
  int track2_len = 0;
  std::uint8_t pan_seq = 0;
  bool stop_after_track2 = false;
  int iad_len = 0;
  std::array<std::uint8_t, kFirstGacCapacity> first_gac_command{};
  int first_gac_command_len = 0;
  SavedField55 saved_field55{};
  // What a DOL's 8A gets: "00", or the issuer's ARC while the second GENERATE AC is built.
  std::array<std::uint8_t, 2> response_code{0x30, 0x30};
};

// One for the whole process; each field keeps its value until a step writes it again.
extern PbocContext pboc_context;

// Forgets what the card of an earlier application start left: its AIP, CDOLs, track 2 data, PAN
// sequence number and its transaction (first GENERATE AC, field 55 values). Kept: the amount and
// transaction type its operation sets, the date, and the unpredictable number, which a PDOL gets
// from the previous operation.
void forget_card();

inline constexpr int kTagNotFound = -1;

// The first data object with the tag (one byte 0x01-0xFE, two bytes 0x0100-0xFFFE) whose value
// fits value, walking the BER-TLV structure of data: one-, two- and longer tags, short and 81/82
// long-form lengths, 00/FF padding between objects, constructed objects searched inside, a
// primitive value never. Copies the value, sets value_len and returns 0; kTagNotFound when there
// is none. The walk stops at the first object it cannot read and never reads past data.
int find_tag(std::span<const std::uint8_t> data, unsigned tag, std::span<std::uint8_t> value,
             int& value_len);

// Where build_dol_data put each entry's value in its data.
struct DolPlacement {
  unsigned tag;
  int offset;
  int length;
};
struct DolLayout {
  std::array<DolPlacement, kDolCapacity / 2> entries{};  // a DOL entry takes at least 2 bytes
  int count = 0;

  // The bytes sent for the tag with exactly that length; empty when there are none.
  std::span<const std::uint8_t> value(std::span<const std::uint8_t> data, unsigned tag,
                                      int length) const;
};

// The terminal's data for a DOL, appended in list order to out; out_len is its length. Every
// entry gets exactly the length it lists: a tag the terminal does not know gets that many zero
// bytes; a known value of another length is fitted by the EMV rules (numeric values
// right-justified with leading zeros or cut from the left, others cut or zero-filled on the
// right). Records each entry's place in layout when given. Returns false, with out_len 0, when
// the data would not fit out.
bool build_dol_data(std::span<const std::uint8_t> dol, std::span<std::uint8_t> out, int& out_len,
                    DolLayout* layout = nullptr);

// Fills out with whole bytes from the environment's random source (the system's cryptographic
// generator): a number no one can tell in advance, fresh at every draw.
void draw_unpredictable_number(std::span<std::uint8_t> out);

}  // namespace ferro
