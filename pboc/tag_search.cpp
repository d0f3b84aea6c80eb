// The tag search over card replies: a walk of the BER-TLV structure that descends into
// constructed data objects and never looks inside a primitive one's value.
#include <algorithm>
#include <cstddef>

#include "context.h"

namespace ferro {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kConstructed = 0x20;
constexpr std::uint8_t kMoreTagBytes = 0x1F;
constexpr std::uint8_t kLaterTagByteFollows = 0x80;
constexpr std::size_t kMaxLengthBytes = 2;  // 81 xx and 82 xx xx; nothing longer fits a reply

// One data object as read at a position: its tag (up to two bytes, or kLongTag), whether it is
// constructed, and its value.
struct DataObject {
  unsigned tag;
  bool constructed;
  Bytes value;
  bool value_cut;  // the declared length runs past the data; value holds what is there
};

constexpr unsigned kLongTag = 0x10000;  // a tag of three bytes or more: never searched for

// Reads the tag at pos; false when the data end inside it.
bool read_tag(Bytes data, std::size_t& pos, unsigned& tag) {
  const std::uint8_t first = data[pos++];
  tag = first;
  if ((first & kMoreTagBytes) != kMoreTagBytes) return true;
  std::size_t tag_bytes = 1;
  for (;;) {
    if (pos >= data.size()) return false;
    const std::uint8_t next = data[pos++];
    tag = ++tag_bytes == 2 ? (tag << 8 | next) : kLongTag;
    if ((next & kLaterTagByteFollows) == 0) return true;
  }
}

// Reads a short-form or 81/82 long-form length at pos; false when malformed or cut.
bool read_length(Bytes data, std::size_t& pos, std::size_t& length) {
  if (pos >= data.size()) return false;
  const std::uint8_t first = data[pos++];
  if (first < 0x80) {
    length = first;
    return true;
  }
  const std::size_t count = first & 0x7F;
  if (count == 0 || count > kMaxLengthBytes || count > data.size() - pos) return false;
  length = 0;
  for (std::size_t i = 0; i < count; ++i) length = length << 8 | data[pos++];
  return true;
}

// The data object at pos, pos moved behind it; false when none can be read there.
bool read_object(Bytes data, std::size_t& pos, DataObject& object) {
  const bool constructed = (data[pos] & kConstructed) != 0;
  std::size_t length = 0;
  if (!read_tag(data, pos, object.tag) || !read_length(data, pos, length)) return false;
  const std::size_t available = data.size() - pos;
  object.constructed = constructed;
  object.value_cut = length > available;
  object.value = data.subspan(pos, std::min(length, available));
  pos += object.value.size();
  return true;
}

// Padding between data objects: 00 and FF bytes.
bool is_padding(std::uint8_t byte) {
  return byte == 0x00 || byte == 0xFF;
}

// The first data object with the tag whose value fits `capacity`, in the order the data hold
// them, looking into constructed objects; the walk ends at the first malformed object.
bool search(Bytes data, unsigned tag, std::size_t capacity, Bytes& found) {
  std::size_t pos = 0;
  while (pos < data.size()) {
    if (is_padding(data[pos])) {
      ++pos;
      continue;
    }
    DataObject object{};
    if (!read_object(data, pos, object)) return false;
    if (object.tag == tag && !object.value_cut && object.value.size() <= capacity) {
      found = object.value;
      return true;
    }
    // A template cut short is still searched as far as it goes; a primitive value cut short
    // ends the walk.
    if (object.constructed && search(object.value, tag, capacity, found)) return true;
    if (object.value_cut) return false;
  }
  return false;
}

}  // namespace

int find_tag(std::span<const std::uint8_t> data, unsigned tag, std::span<std::uint8_t> value,
             int& value_len) {
  if (tag == 0x00 || tag == 0xFF || tag >= 0xFFFF) return kTagNotFound;
  Bytes found;
  if (!search(data, tag, value.size(), found)) return kTagNotFound;
  std::copy(found.begin(), found.end(), value.begin());
  value_len = static_cast<int>(found.size());
  return 0;
}

}  // namespace ferro
