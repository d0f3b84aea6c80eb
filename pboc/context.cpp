/*
 * Holds the single process-wide transaction context and builds the terminal data a card asks for
 * in a data-object list. build_dol_data walks the list entry by entry and looks each tag up in a
 * fixed table of terminal values. DolBuilder fits each value to its listed length and hands the
 * bytes to DolWriter, which appends to the caller's buffer and latches an overflow instead of
 * writing past the end. A date entry also stores its BCD date in pboc_context.txn_date, and a
 * later time entry in the same list reuses that clock reading. DolLayout records where each entry
 * landed, and its value method finds those bytes again afterwards.
 */
#include "context.h"

#include <algorithm>

#include "environment.h"

namespace ferro {

PbocContext pboc_context;

void forget_card() {
  // Only card-derived fields are reset; the arrays behind the cleared lengths keep their old
  // bytes, so readers must go by the lengths.
  PbocContext& ctx = pboc_context;
  ctx.aip = {};
  ctx.cdol1_len = 0;
  ctx.cdol2_len = 0;
  ctx.track2 = {};
  ctx.track2_len = 0;
  ctx.pan_seq = 0;
  ctx.iad_len = 0;
  ctx.first_gac_command_len = 0;
  ctx.saved_field55 = {};
}

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kChinaCode[] = {0x01, 0x56};  // terminal country, transaction currency
constexpr std::uint8_t kTvr[] = {0x80, 0x00, 0x04, 0xE8, 0x00};
constexpr std::uint8_t kDolCapabilities[] = {0x20, 0xA1, 0x00};
constexpr std::uint8_t kTtqFirstByte[] = {0x54};
constexpr std::uint8_t kZero[] = {0x00};

// How a value is fitted to the length a DOL entry lists (EMV data-object rules).
enum class Fill {
  kNumeric,  // right-justified: leading zero bytes, or cut from the left
  kOther,    // left-justified: trailing zero bytes, or cut on the right
  kDate,     // the local date, BCD YY MM DD, numeric; also kept as the transaction date
  kTime,     // the local time, BCD hh mm ss, numeric
};

struct TerminalItem {
  unsigned tag;
  Fill fill;
  Bytes (*source)();
};

constexpr Bytes none() {
  return {};
}

// Searched from the front, so the first entry with a tag wins. A none source gives an empty value,
// which the numeric and other fills turn into all zero bytes; the date and time fills never call
// their source.
constexpr TerminalItem kTerminalData[] = {
    {0x9F02, Fill::kNumeric, [] { return Bytes(pboc_context.amount); }},
    {0x9F03, Fill::kNumeric, none},
    {0x9F1A, Fill::kNumeric, [] { return Bytes(kChinaCode); }},
    {0x5F2A, Fill::kNumeric, [] { return Bytes(kChinaCode); }},
    {0x95, Fill::kOther, [] { return Bytes(kTvr); }},
    {0x9A, Fill::kDate, none},
    {0x9F21, Fill::kTime, none},
    {0x9C, Fill::kNumeric, [] { return Bytes(&pboc_context.trans_type, 1); }},
    {0x9F37, Fill::kOther, [] { return Bytes(pboc_context.unpredictable_number); }},
    {0x9F4E, Fill::kOther, none},
    {0x9F33, Fill::kOther, [] { return Bytes(kDolCapabilities); }},
    {0x9F66, Fill::kOther, [] { return Bytes(kTtqFirstByte); }},
    {0x9F7A, Fill::kOther, [] { return Bytes(kZero); }},
    {0xDF60, Fill::kOther, [] { return Bytes(kZero); }},
    {0xDF69, Fill::kOther, [] { return Bytes(kZero); }},
    {0x8A, Fill::kOther, [] { return Bytes(pboc_context.response_code); }},
};

// A null result sends build_dol_data to serve_unknown, which writes the listed number of zero
// bytes.
const TerminalItem* terminal_item(unsigned tag) {
  const auto* it = std::find_if(std::begin(kTerminalData), std::end(kTerminalData),
                                [tag](const TerminalItem& item) { return item.tag == tag; });
  return it == std::end(kTerminalData) ? nullptr : it;
}

std::uint8_t bcd(int value) {
  // Packs a value from 0 to 99 as two decimal digits in one byte, e.g. 23 gives 2*16+3 = 0x23.
  return static_cast<std::uint8_t>((value / 10) * 16 + value % 10);
}

// Appends to a fixed buffer and remembers when something did not fit.
class DolWriter {
 public:
  explicit DolWriter(std::span<std::uint8_t> out) : out_(out) {}

  void put(Bytes bytes) {
    if (!reserve(bytes.size())) return;
    std::copy(bytes.begin(), bytes.end(), out_.begin() + length_);
    length_ += bytes.size();
  }
  void put_zeros(std::size_t count) {
    if (!reserve(count)) return;
    std::fill_n(out_.begin() + length_, count, 0);
    length_ += count;
  }
  bool overflow() const { return overflow_; }
  int length() const { return static_cast<int>(length_); }

 private:
  bool reserve(std::size_t count) {
    // Once set, overflow stays set, so every later put is dropped, even one that would fit.
    // length_ grows only after a successful reserve, so out_.size() - length_ cannot wrap.
    overflow_ = overflow_ || count > out_.size() - length_;
    return !overflow_;
  }

  std::span<std::uint8_t> out_;
  std::size_t length_ = 0;
  bool overflow_ = false;
};

class DolBuilder {
 public:
  explicit DolBuilder(std::span<std::uint8_t> out) : writer_(out) {}

  void serve(const TerminalItem& item, std::size_t length) {
    switch (item.fill) {
      case Fill::kNumeric:
        put_numeric(item.source(), length);
        break;
      case Fill::kOther:
        put_other(item.source(), length);
        break;
      case Fill::kDate:
        put_date(length);
        break;
      case Fill::kTime:
        put_time(length);
        break;
    }
  }
  void serve_unknown(std::size_t length) { writer_.put_zeros(length); }
  DolWriter& writer() { return writer_; }

 private:
  // Numeric example: a 6-byte amount listed with length 4 keeps its last 4 bytes; a 2-byte code
  // listed with length 3 gets one zero byte, then both bytes.
  void put_numeric(Bytes source, std::size_t length) {
    const std::size_t taken = std::min(length, source.size());
    writer_.put_zeros(length - taken);
    writer_.put(source.last(taken));
  }
  // Other example: the 5-byte TVR listed with length 7 is written as its 5 bytes followed by 2
  // zero bytes; listed with length 3, only its first 3 bytes are written.
  void put_other(Bytes source, std::size_t length) {
    const std::size_t taken = std::min(length, source.size());
    writer_.put(source.first(taken));
    writer_.put_zeros(length - taken);
  }
  void put_date(std::size_t length) {
    // The reading is kept, so a time entry later in the same list uses the same instant, and the
    // date and time cannot come from two readings on either side of midnight.
    date_reading_ = environment().local_time();
    has_date_reading_ = true;
    pboc_context.txn_date = {bcd(date_reading_.year % 100), bcd(date_reading_.month),
                             bcd(date_reading_.day)};
    put_numeric(pboc_context.txn_date, length);
  }
  void put_time(std::size_t length) {
    // If the list had no 9A before this entry, the clock is read here; a 9A that comes after it
    // takes a new reading.
    const LocalTime reading = has_date_reading_ ? date_reading_ : environment().local_time();
    const std::uint8_t time[] = {bcd(reading.hour), bcd(reading.minute), bcd(reading.second)};
    put_numeric(time, length);
  }

  DolWriter writer_;
  LocalTime date_reading_{};  // the clock reading of the last 9A served
  bool has_date_reading_ = false;
};

std::size_t dol_tag_size(std::uint8_t first_byte) {
  // Five set low bits in the first byte mean a two-byte tag: 0x9F gives 2, 0x95 gives 1.
  return (first_byte & 0x1F) == 0x1F ? 2 : 1;
}

}  // namespace

std::span<const std::uint8_t> DolLayout::value(std::span<const std::uint8_t> data, unsigned tag,
                                               int length) const {
  for (const DolPlacement& entry : std::span(entries).first(count)) {
    // Both tag and length must match, so an entry with the same tag but another length is passed
    // over.
    if (entry.tag != tag || entry.length != length) continue;
    // Data shorter than the recorded placement yields an empty span rather than a read past its
    // end.
    if (static_cast<std::size_t>(entry.offset + entry.length) > data.size()) return {};
    return data.subspan(entry.offset, entry.length);
  }
  return {};
}

bool build_dol_data(std::span<const std::uint8_t> dol, std::span<std::uint8_t> out, int& out_len,
                    DolLayout* layout) {
  DolBuilder builder(out);
  std::size_t pos = 0;
  while (pos < dol.size()) {
    const std::size_t tag_size = dol_tag_size(dol[pos]);
    // pos + tag_size is the index of the length byte; when that is at or past the end, the entry
    // is dropped and the walk ends.
    if (pos + tag_size >= dol.size()) break;  // an entry cut short has no length byte
    const unsigned tag = tag_size == 2 ? (dol[pos] << 8) | dol[pos + 1] : dol[pos];
    const std::size_t length = dol[pos + tag_size];
    pos += tag_size + 1;
    // Taken before serving, so it is where this entry's value starts.
    const int offset = builder.writer().length();
    if (const TerminalItem* item = terminal_item(tag)) {
      builder.serve(*item, length);
    } else {
      builder.serve_unknown(length);
    }
    // Only as many placements as entries holds are recorded; further entries are still written to
    // out.
    if (layout != nullptr && layout->count < static_cast<int>(layout->entries.size())) {
      layout->entries[layout->count++] = {tag, offset, static_cast<int>(length)};
    }
  }
  const bool fits = !builder.writer().overflow();
  // On overflow, out may already hold a partial prefix, but out_len reports 0.
  out_len = fits ? builder.writer().length() : 0;
  return fits;
}

void draw_unpredictable_number(std::span<std::uint8_t> out) {
  environment().random_bytes(out);
}

}  // namespace ferro
