/*
 * Turns the "memory", "mifare" and "iso15693" sections of a card document into chip models.
 * read_memory_cards hands each section that is present to one Parser, whose builders first check
 * the object's keys against the chip's list, then start from a factory state and overlay what the
 * document gives. Data goes in through fill and place, which refuse any bytes that would run past
 * the chip's memory, and every error goes through fail, which prefixes the origin. Mifare cards
 * are checked again after filling: classic sector trailers must hold consistent access bits, and
 * Ultralight pages 0 to 2 must stay as built from the UID.
 */
#include "memory_card_file.h"

#include <algorithm>
#include <map>

#include "mifare_access.h"

#include "json_reader.h"

namespace readersim {
namespace {

using nlohmann::json;

// Erased contact-chip memory, default passwords and the unused parts of configuration areas all
// start as this byte.
constexpr std::uint8_t kErased = 0xFF;
constexpr std::size_t kMaxIso15693Blocks = 256;

// Factory state of each chip: erased memory, transport passwords, full attempt counters.
ChipPassword password(Bytes value, std::uint8_t attempts) {
  return {std::move(value), attempts, attempts, false};
}

// Maps each AT24C name to its size in units of 128 bytes, the unit at24c multiplies by; "AT24C02"
// gives 2, so 256 bytes. The static map is built on first use.
const std::map<std::string, std::uint8_t>& at24c_types() {
  static const std::map<std::string, std::uint8_t> types{
      {"AT24C01", 1},  {"AT24C02", 2},  {"AT24C04", 4},  {"AT24C08", 8},
      {"AT24C16", 16}, {"AT24C32", 32}, {"AT24C64", 64}, {"AT24C128", 128}};
  return types;
}

// Inherits privately, so the JsonReader checks are reachable only from inside the parser; its only
// state is the origin used in error messages.
class Parser : JsonReader {
 public:
  explicit Parser(std::string_view origin) : JsonReader(origin) {}

  // The chip name is checked before any key list, because each chip's builder calls object with
  // its own set of allowed keys. fail never returns, so the last branch needs no return.
  MemoryCard memory(const json& value) const {
    const std::string where = "\"memory\"";
    if (!value.is_object() || !value.contains("chip") || !value["chip"].is_string())
      fail(where + " must be an object with a \"chip\"");
    const std::string kind = value["chip"].get<std::string>();
    if (auto type = at24c_types().find(kind); type != at24c_types().end())
      return {at24c(value, where, type->second)};
    if (kind == "AT45DB041") return {at45(value, where)};
    if (kind == "AT88SC102") return {at88sc102(value, where)};
    if (kind == "AT88SC1604") return {at88sc1604(value, where)};
    if (kind == "AT88SC1608") return {at88sc1608(value, where)};
    if (kind == "SLE4442") return {sle4442(value, where)};
    if (kind == "SLE4428") return {sle4428(value, where)};
    fail(where + ".chip \"" + kind +
         "\" is none of AT24C01..AT24C128, AT45DB041, AT88SC102, AT88SC1604, AT88SC1608, "
         "SLE4442, SLE4428");
  }

  MifareCard mifare(const json& value) const {
    const std::string where = "\"mifare\"";
    // Taking the value as any JSON type means a missing, numeric or misspelled type all fail the
    // same comparison below.
    const json type = value.contains("type") ? value["type"] : json();  // any JSON type
    if (type != "S50" && type != "S70" && type != "UL")
      fail(where + ".type must be \"S50\", \"S70\" or \"UL\"");
    // Ultralight branches off before the key check because it allows "pages" and "lock" instead of
    // "blocks".
    if (type == "UL") return ultralight(value, where);
    object(value, where, {"type", "uid", "blocks"});
    MifareCard card;
    card.type = type == "S50" ? MifareType::S50 : MifareType::S70;
    card.uid = hex(value, "uid", where, 4, 4);
    // The blank memory is built from the UID first, so "blocks" only overwrites what it names; the
    // trailer check then runs on the result, so a document that writes a trailer must also write
    // matching access bits.
    card.memory = blank_classic_memory(card.type, card.uid);
    fill(value, "blocks", where, card.memory, kMifareBlock);
    for (unsigned sector = 0; sector < classic_sectors(card.type); ++sector)
      if (!access_bits_valid(trailer_of(card, sector)))
        fail(where + ": the access bits of sector " + std::to_string(sector) +
             " do not match their complement");
    return card;
  }

  Iso15693Tag iso15693(const json& value) const {
    const std::string where = "\"iso15693\"";
    object(value, where,
           {"uid", "blocks", "data", "afi", "dsfid", "ic_reference", "locked_blocks", "afi_locked",
            "dsfid_locked"});
    Iso15693Tag tag;
    tag.uid = hex(value, "uid", where, 8, 8);
    // hex was asked for exactly 8 bytes, so uid[0] always exists here.
    if (tag.uid[0] != 0xE0) fail(where + ".uid must start with E0");
    // Absent "blocks" gives 28 blocks; anything outside 1 to 256 fails.
    const std::size_t blocks = number(value, "blocks", where, 1, kMaxIso15693Blocks, 28);
    // Unlike the contact chips, this memory starts as zeros, and it is sized before fill so "data"
    // cannot reach past the last block.
    tag.memory.assign(blocks * kIso15693Block, 0);
    fill(value, "data", where, tag.memory, kIso15693Block);
    tag.locked.assign(blocks, 0);
    // Each entry is bounded to 0 to blocks-1 by addresses; a repeated block just sets the same
    // flag again.
    for (std::size_t block : addresses(value, "locked_blocks", where, blocks))
      tag.locked[block] = 1;
    // The 0 to 255 bound passed to number keeps these narrowing casts from losing bits.
    tag.afi = static_cast<std::uint8_t>(number(value, "afi", where, 0, 255, 0));
    tag.dsfid = static_cast<std::uint8_t>(number(value, "dsfid", where, 0, 255, 0));
    tag.ic_reference = static_cast<std::uint8_t>(number(value, "ic_reference", where, 0, 255, 0));
    tag.afi_locked = flag(value, "afi_locked", where);
    tag.dsfid_locked = flag(value, "dsfid_locked", where);
    return tag;
  }

 private:
  // The password at `key` (`size` bytes), or the transport value when absent.
  Bytes secret(const json& value, const char* key, const std::string& where, std::size_t size,
               std::uint8_t transport = kErased) const {
    // A minimum of 0 lets an absent key pass; a key that is present but holds too few bytes, even
    // an empty string, still fails below instead of falling back to the transport value.
    Bytes bytes = hex(value, key, where, 0, size);
    if (!value.contains(key)) return Bytes(size, transport);
    if (bytes.size() != size)
      fail(where + "." + key + " must hold " + std::to_string(size) + " bytes");
    return bytes;
  }

  // Only a JSON boolean is accepted; 0, 1 or "true" fail instead of being converted.
  bool flag(const json& value, const char* key, const std::string& where) const {
    if (!value.contains(key)) return false;
    if (!value[key].is_boolean()) fail(where + "." + key + " must be true or false");
    return value[key].get<bool>();
  }

  // The entries keep their order and may repeat; each must be an integer from 0 to limit-1.
  std::vector<std::size_t> addresses(const json& value, const char* key, const std::string& where,
                                     std::size_t limit) const {
    if (!value.contains(key)) return {};
    const std::string at = where + "." + key;
    if (!value[key].is_array()) fail(at + " must be an array of numbers");
    std::vector<std::size_t> result;
    for (const json& n : value[key]) {
      const auto address = integer(n, 0, limit - 1);
      if (!address) fail(at + " holds numbers from 0 to " + std::to_string(limit - 1));
      result.push_back(*address);
    }
    return result;
  }

  // Data at `key`: a hex string from the start, or an object of start units (decimal or 0x...)
  // and hex strings. A unit is a byte, block or page as `unit` says.
  void fill(const json& value, const char* key, const std::string& where, Bytes& memory,
            std::size_t unit) const {
    if (!value.contains(key)) return;
    const std::string at = where + "." + key;
    const json& data = value[key];
    if (data.is_string()) return place(memory, 0, hex_text(data, at), at);
    if (!data.is_object()) fail(at + " must be hex or an object of hex strings");
    // With 1024 bytes and unit 16 the last start unit is 63; a 32-byte string at unit 63 passes
    // key_number but fails in place.
    const std::size_t last_unit = memory.size() / unit - 1;
    for (const auto& item : data.items())
      place(memory, key_number(item.key(), at, last_unit) * unit,
            hex_text(item.value(), at + "." + item.key()), at + "." + item.key());
  }

  void place(Bytes& memory, std::size_t address, const Bytes& bytes,
             const std::string& where) const {
    // inside_memory compares n with size minus address instead of adding, so a huge address cannot
    // wrap: with size 1024 and address 1000, 30 bytes fail because only 24 remain.
    if (!inside_memory(address, bytes.size(), memory.size()))
      fail(where + " does not fit the chip's " + std::to_string(memory.size()) + " bytes");
    std::copy(bytes.begin(), bytes.end(), memory.begin() + static_cast<long>(address));
  }

  static bool inside_memory(std::size_t address, std::size_t n, std::size_t size) {
    return address <= size && n <= size - address;
  }

  // A fresh 0xFF image whose "data" is addressed in single bytes (unit 1).
  Bytes erased_memory(const json& value, const std::string& where, std::size_t size) const {
    Bytes memory(size, kErased);
    fill(value, "data", where, memory, 1);
    return memory;
  }

  At24cChip at24c(const json& value, const std::string& where, std::uint8_t type) const {
    object(value, where, {"chip", "data"});
    // AT24C128 gives 128 × 128 = 16384 bytes.
    return {type, erased_memory(value, where, type * std::size_t{128})};
  }

  At45Chip at45(const json& value, const std::string& where) const {
    object(value, where, {"chip", "data"});
    return {erased_memory(value, where, kAt45Pages * kAt45PageSize)};
  }

  At88sc102Chip at88sc102(const json& value, const std::string& where) const {
    object(value, where,
           {"chip", "data", "code", "attempts", "zone1_key", "zone2_key", "security_mode"});
    At88sc102Chip chip;
    chip.memory = erased_memory(value, where, kAt88sc102Size);
    // Two bytes of 0xF0 unless "code" is given. The code starts with 4 attempts, then "attempts"
    // (0 to 4, default 4) replaces the count.
    chip.code = password(secret(value, "code", where, 2, 0xF0), 4);
    chip.code.attempts = static_cast<std::uint8_t>(number(value, "attempts", where, 0, 4, 4));
    // The code and both zone keys are placed after "data", so at their addresses they take
    // precedence over any data bytes given there. Absent zone keys are 6 and 4 bytes of 0xFF.
    place(chip.memory, kAt88sc102CodeAt, chip.code.value, where + ".code");
    place(chip.memory, kAt88sc102Zone1KeyAt, secret(value, "zone1_key", where, 6), where);
    place(chip.memory, kAt88sc102Zone2KeyAt, secret(value, "zone2_key", where, 4), where);
    chip.security_mode = flag(value, "security_mode", where);
    return chip;
  }

  std::vector<ChipPassword> passwords(const json& value, const std::string& where,
                                      std::size_t count, std::size_t size,
                                      std::uint8_t attempts) const {
    // Every slot starts erased with full attempts. Once "passwords" is present it must be an array
    // of exactly count entries, each exactly size bytes.
    std::vector<ChipPassword> result(count, password(Bytes(size, kErased), attempts));
    if (!value.contains("passwords")) return result;
    const std::string at = where + ".passwords";
    if (!value["passwords"].is_array() || value["passwords"].size() != count)
      fail(at + " must be an array of " + std::to_string(count) + " passwords");
    for (std::size_t i = 0; i < count; ++i) {
      result[i].value = hex_text(value["passwords"][i], at + "[" + std::to_string(i) + "]");
      if (result[i].value.size() != size)
        fail(at + "[" + std::to_string(i) + "] must hold " + std::to_string(size) + " bytes");
    }
    return result;
  }

  At88sc1604Chip at88sc1604(const json& value, const std::string& where) const {
    object(value, where, {"chip", "data", "passwords", "personalized"});
    // Five 2-byte passwords with 4 attempts each.
    return {erased_memory(value, where, kAt88sc1604Size), passwords(value, where, 5, 2, 4),
            flag(value, "personalized", where)};
  }

  At88sc1608Chip at88sc1608(const json& value, const std::string& where) const {
    object(value, where, {"chip", "data", "config", "passwords", "secret", "fuses"});
    At88sc1608Chip chip;
    chip.memory = erased_memory(value, where, kAt88sc1608Zones * kAt88sc1608ZoneSize);
    // The configuration starts erased, and a shorter "config" overwrites only its first bytes.
    chip.config.assign(kAt88sc1608ConfigSize, kErased);
    place(chip.config, 0, hex(value, "config", where, 0, kAt88sc1608ConfigSize), where + ".config");
    // One 3-byte password per zone, each allowing 8 attempts.
    chip.passwords = passwords(value, where, kAt88sc1608Zones, 3, 8);
    chip.secret = hex(value, "secret", where, 0, 8);
    // "secret" is either absent, leaving it empty, or exactly 8 bytes.
    if (!chip.secret.empty() && chip.secret.size() != 8) fail(where + ".secret must hold 8 bytes");
    chip.fuses_blown = static_cast<std::uint8_t>(number(value, "fuses", where, 0, 3, 0));
    return chip;
  }

  Bytes writable(const json& value, const std::string& where, std::size_t size) const {
    // Each byte starts writable (1); each listed address is cleared to 0.
    Bytes flags(size, 1);
    for (std::size_t address : addresses(value, "protected", where, size)) flags[address] = 0;
    return flags;
  }

  Sle4442Chip sle4442(const json& value, const std::string& where) const {
    object(value, where, {"chip", "data", "psc", "attempts", "protected"});
    // A braced initializer evaluates its parts in order, so errors are reported for "data", then
    // "protected", then "psc". Only the first kSle4442Protected bytes can be protected, while on
    // the SLE4428 every byte can.
    Sle4442Chip chip{erased_memory(value, where, kSle4442Size),
                     writable(value, where, kSle4442Protected),
                     password(secret(value, "psc", where, 3), 3)};
    // Replaces the count of 3 given by password with "attempts", from 0 to 3.
    chip.psc.attempts = static_cast<std::uint8_t>(number(value, "attempts", where, 0, 3, 3));
    return chip;
  }

  Sle4428Chip sle4428(const json& value, const std::string& where) const {
    object(value, where, {"chip", "data", "psc", "attempts", "protected"});
    Sle4428Chip chip{erased_memory(value, where, kSle4428Size),
                     writable(value, where, kSle4428Size),
                     password(secret(value, "psc", where, 2), 8)};
    chip.psc.attempts = static_cast<std::uint8_t>(number(value, "attempts", where, 0, 8, 8));
    return chip;
  }

  MifareCard ultralight(const json& value, const std::string& where) const {
    object(value, where, {"type", "uid", "pages", "lock"});
    MifareCard card;
    card.type = MifareType::UltraLight;
    card.uid = hex(value, "uid", where, 7, 7);
    card.memory = blank_ultralight_memory(card.uid);
    // This copy of pages 0 to 2, taken before the fill, lets the check below catch any page data
    // that changes them; page data that repeats their bytes exactly still passes.
    const Bytes head(card.memory.begin(), card.memory.begin() + 3 * kUltraLightPage);
    fill(value, "pages", where, card.memory, kUltraLightPage);
    if (!std::equal(head.begin(), head.end(), card.memory.begin()))
      fail(where + ".pages start at page 3: pages 0 to 2 hold the UID and the lock bytes");
    const Bytes lock = hex(value, "lock", where, 0, 2);
    if (!lock.empty() && lock.size() != 2) fail(where + ".lock must hold 2 bytes");
    // The lock bytes are copied after the head comparison, so "lock" can set them even though
    // pages 0 to 2 cannot come from "pages".
    if (!lock.empty()) std::copy(lock.begin(), lock.end(), card.memory.begin() + 10);
    return card;
  }
};

}  // namespace

// Each section is optional and an absent one leaves its card field untouched; they are parsed in
// this order, and the first error stops the rest.
void read_memory_cards(const json& doc, Card& card, std::string_view origin) {
  const Parser parser(origin);
  if (doc.contains(kMemoryKey)) card.memory = parser.memory(doc[kMemoryKey]);
  if (doc.contains(kMifareKey)) card.mifare = parser.mifare(doc[kMifareKey]);
  if (doc.contains(kIso15693Key)) card.iso15693 = parser.iso15693(doc[kIso15693Key]);
}

}  // namespace readersim
