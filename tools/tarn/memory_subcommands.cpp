// Sub-commands for memory cards, Mifare cards and ISO 15693 tags: one per family, each running
// a sequence of operations separated by "," on the same card, for example
//
//   tarn --sim --card simulators/readersim/cards/sle4442_card.json
//        sle4442 reset , verify FFFFFF , write 0x40 48454C4C4F , read 0x40 5
//
// Numbers are decimal or 0x-hex, data and keys are hex. Password selectors, key types and mode
// bytes are the reader's characters ("0".."7", "A"/"B"). With --sim the customer's card is put
// at the contacts (memory cards) or at the antenna (Mifare, ISO 15693) first.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "Tarn_DLL.h"
#include "cli.h"

namespace tarn_tool {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The Mifare Classic commands of one family.
struct Classic {
  // One function-pointer table per Mifare Classic family, so that S50 and S70 share the single
  // operation list kClassic, and Context::classic picks the table.
  int(TARN_CALL* detect)(TARN_HANDLE);
  int(TARN_CALL* id)(TARN_HANDLE, unsigned char*);
  int(TARN_CALL* load_key)(TARN_HANDLE, int, int, const unsigned char*);
  int(TARN_CALL* read)(TARN_HANDLE, int, unsigned char*);
  int(TARN_CALL* write)(TARN_HANDLE, int, const unsigned char*);
  int(TARN_CALL* init_value)(TARN_HANDLE, int, const unsigned char*);
  int(TARN_CALL* increment)(TARN_HANDLE, int, const unsigned char*);
  int(TARN_CALL* decrement)(TARN_HANDLE, int, const unsigned char*);
  int(TARN_CALL* halt)(TARN_HANDLE);
  int(TARN_CALL* modify_key)(TARN_HANDLE, int, int, const unsigned char*);
  bool block_codes;  // S70: blocks by code (sector << 2 | block)
};

// Block numbers are computed as sector * 4 + block.
constexpr Classic kS50{Tarn_S50DetectCard,
                       Tarn_S50GetCardID,
                       Tarn_S50LoadSecKey,
                       Tarn_S50ReadBlock,
                       Tarn_S50WriteBlock,
                       Tarn_S50InitValue,
                       Tarn_S50Increment,
                       Tarn_S50Decrement,
                       Tarn_S50Halt,
                       Tarn_S50ModifyKey,
                       false};
constexpr Classic kS70{Tarn_S70DetectCard,
                       Tarn_S70GetCardID,
                       Tarn_S70LoadSecKey,
                       Tarn_S70ReadBlock,
                       Tarn_S70WriteBlock,
                       Tarn_S70InitValue,
                       Tarn_S70Increment,
                       Tarn_S70Decrement,
                       Tarn_S70Halt,
                       Tarn_S70ModifyKey,
                       true};

// Declared ahead because Context refers to Op and Family, while Op::run takes a Context.
struct Op;
struct Family;

// What the operations of one invocation share.
struct Context {
  // Every operation reaches the port through this session.
  Session& session;
  const Family& family;
  const Classic* classic = nullptr;
  // Set by "at" and cleared by "any". It persists from one operation to the next within the same
  // invocation.
  Bytes uid;               // ISO 15693: the tag addressed by "at UID"; empty: any tag in the field
  // Set by run_family before each run, so that shared helpers such as plain and tag_plain can
  // label their output with the operation's name.
  const Op* op = nullptr;  // the operation running
  void* port() const { return session.port; }
};

struct Op {
  const char* name;
  const char* args;
  // Counts of arguments after the operation name. `args` is the space-separated usage, and its
  // words select each argument's check in checked_arg.
  std::size_t min_args, max_args;
  int (*run)(Context&, Args);
};

// Tells run_family where the simulator puts the card.
enum class Where { Contacts, Antenna };

struct Family {
  const char* name;
  const char* help;
  Where where;
  std::span<const Op> ops;
  const Classic* classic = nullptr;
  bool wide = false;  // addresses and pages travel in two bytes
};

// ---- Arguments and output ----

// The range of each numeric argument, by its name in the operations' usage (in the wide
// families and in the others).
struct NumberField {
  std::string_view name;
  Range range;
  Range wide_range;
};

constexpr Range kValueRange{INT32_MIN, INT32_MAX};
constexpr Range kAmountRange{0, INT32_MAX};
// Argument names missing from this table, such as PSC, HEX, KEY, CODE, PASSWORD, UID, CHALLENGE
// and ANSWER, get no numeric check here.
constexpr NumberField kNumberFields[] = {
    {"ADDR", kByteRange, kWordRange},       {"PAGE", kByteRange, kWordRange},
    {"N", kByteRange, kByteRange},          {"TYPE", kByteRange, kByteRange},
    {"ZONE", kByteRange, kByteRange},       {"BLOCK", kByteRange, kByteRange},
    {"SECTOR", kByteRange, kByteRange},     {"FIRST", kByteRange, kByteRange},
    {"COUNT", kByteRange, kByteRange},      {"AFI", kByteRange, kByteRange},
    {"DSFID", kByteRange, kByteRange},      {"VALUE", kValueRange, kValueRange},
    {"AMOUNT", kAmountRange, kAmountRange},
};

// The name of argument `i` in the operation's usage.
std::string usage_word(const Op& op, std::size_t i) {
  std::string_view words = op.args;
  // Drops `i` words. For "TYPE ADDR HEX" with i = 1, this leaves "ADDR HEX", which gives "ADDR".
  // Once no space is left, find returns npos and npos + 1 wraps to 0, so asking past the end
  // yields the last word again.
  for (; i > 0; --i) words.remove_prefix(std::min(words.size(), words.find(' ') + 1));
  return std::string(words.substr(0, words.find(' ')));
}

// Selectors and key types ("0|1|2", "0..7", "A|B") are bytes, given as characters or numbers.
bool is_selector(std::string_view name) {
  // Matches usage words such as "0|1|2", "A|B" and "0..7".
  return name.find('|') != name.npos || name.find("..") != name.npos;
}

// Checks argument `i` of an operation and returns its value when it is a number or a selector
// (hex data, keys and passwords are checked where they are used).
long long checked_arg(const Family& f, const Op& op, Args a, std::size_t i) {
  const std::string name = usage_word(op, i);
  if (is_selector(name)) return byte_arg(a[i], name);
  for (const NumberField& field : kNumberFields)
    if (field.name == name) return number_arg(a[i], name, f.wide ? field.wide_range : field.range);
  // Returns 0 for words that are neither selectors nor listed numbers, such as HEX or KEY.
  return 0;
}

int num(const Context& c, Args a, std::size_t i) {
  // Parses and checks the argument again on every call. The same checks already passed in
  // operations(), so at run time they only produce the value.
  return static_cast<int>(checked_arg(c.family, *c.op, a, i));
}

Bytes hex_of(const std::string& text, std::size_t min, std::size_t max) {
  Bytes bytes = hex_arg(text);
  // A wrong length throws, for example "'AB' must hold 6 bytes" when min = max = 6, or "… must
  // hold 2 to 6 bytes" for a range.
  if (bytes.size() < min || bytes.size() > max)
    throw UsageError{"'" + text + "' must hold " + std::to_string(min) +
                     (min == max ? "" : " to " + std::to_string(max)) + " bytes"};
  return bytes;
}

// Little-endian 4 bytes of a number (a Mifare value or amount).
std::array<unsigned char, 4> four_bytes(int number) {
  // Negative values wrap through uint32. For example, 1 gives 01 00 00 00 and -1 gives FF FF FF
  // FF.
  const auto value = static_cast<std::uint32_t>(number);
  return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
          static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}

std::string printable(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Bytes that are not printable show as '.', so the text column lines up with the hex.
  for (std::uint8_t b : bytes) text += std::isprint(b) ? static_cast<char>(b) : '.';
  return text;
}

// Reports a failure; an ISO 15693 tag's error code shows as such.
int failed(const char* what, int result) {
  // Results from TARN_E_TAG_BASE to TARN_E_TAG_BASE + 0xFF carry the tag's own error code. For
  // example, TARN_E_TAG_BASE + 0x0F prints 0x0F. All other results go to report.
  if (result < TARN_E_TAG_BASE || result > TARN_E_TAG_BASE + 0xFF) return report(what, result);
  std::fprintf(stderr, "tarn: %s: %d (the tag's error code 0x%02X)\n", what, result,
               result - TARN_E_TAG_BASE);
  return 1;
}

int done(const char* what, int result) {
  // After printing "ok", success still passes through failed, so the returned status comes from
  // failed in both cases.
  if (result == TARN_OK) std::printf("%s: ok\n", what);
  return failed(what, result);
}

int shown(const char* what, int result, std::span<const std::uint8_t> data) {
  if (result != TARN_OK) return failed(what, result);
  // Prints the hex, then the printable text between bars.
  std::printf("%s: %s  |%s|\n", what, hex(data).c_str(), printable(data).c_str());
  return 0;
}

// Reads `n` bytes with `read` into a buffer as large as the largest read shown and shows them.
template <class F>
int read_shown(const char* what, std::size_t n, F&& read) {
  // One buffer large enough for both a flash page and a counted read serves every caller. Only the
  // first `n` bytes are shown, so callers clamp `n` to the size of the read.
  std::array<unsigned char, std::max(TARN_FLASH_PAGE_SIZE, TARN_COUNTED_READ_MAX)> buffer{};
  return shown(what, read(buffer.data()), std::span(buffer).first(n));
}

// ---- Memory cards ----

// SLE4442, SLE4428, AT88SC102 and AT88SC1604 take (address, length[, data]) alike.
using ReadFn = int(TARN_CALL*)(TARN_HANDLE, int, int, unsigned char*);
using WriteFn = int(TARN_CALL*)(TARN_HANDLE, int, int, const unsigned char*);

template <ReadFn read>
int read_at(Context& c, Args a) {
  // The clamp applies only to the span that is shown. The library receives the checked `n`
  // unchanged.
  const int n = num(c, a, 1);
  return read_shown("read", static_cast<std::size_t>(std::clamp(n, 0, TARN_COUNTED_READ_MAX)),
                    [&](unsigned char* out) { return read(c.port(), num(c, a, 0), n, out); });
}

template <WriteFn write>
int write_at(Context& c, Args a) {
  // The write length is the number of bytes in the hex data.
  const Bytes data = hex_arg(a[1]);
  return done("write", write(c.port(), num(c, a, 0), static_cast<int>(data.size()), data.data()));
}

// AT24Cxx (chip type) and AT88SC1608 (zone) put one more number in front of the address.
using ReadInFn = int(TARN_CALL*)(TARN_HANDLE, int, int, int, unsigned char*);
using WriteInFn = int(TARN_CALL*)(TARN_HANDLE, int, int, int, const unsigned char*);

template <ReadInFn read>
int read_in(Context& c, Args a) {
  const int n = num(c, a, 2);
  return read_shown(
      "read", static_cast<std::size_t>(std::clamp(n, 0, TARN_COUNTED_READ_MAX)),
      [&](unsigned char* out) { return read(c.port(), num(c, a, 0), num(c, a, 1), n, out); });
}

template <WriteInFn write>
int write_in(Context& c, Args a) {
  const Bytes data = hex_arg(a[2]);
  return done("write", write(c.port(), num(c, a, 0), num(c, a, 1), static_cast<int>(data.size()),
                             data.data()));
}

template <int(TARN_CALL* present)(TARN_HANDLE, const unsigned char*), std::size_t size>
int with_password(Context& c, Args a) {
  // The password must be exactly `size` bytes, for example 3 for the SLE4442 PSC "FFFFFF".
  const Bytes password = hex_of(a[0], size, size);
  return done("password", present(c.port(), password.data()));
}

template <int(TARN_CALL* present)(TARN_HANDLE, int, const unsigned char*), std::size_t size>
int with_selector(Context& c, Args a) {
  // Argument 0 is the password selector, checked as a byte in checked_arg, and argument 1 is the
  // password itself.
  const Bytes password = hex_of(a[1], size, size);
  return done("password", present(c.port(), num(c, a, 0), password.data()));
}

template <int(TARN_CALL* command)(TARN_HANDLE)>
int plain(Context& c, Args) {
  // The operation's name doubles as the label of its result.
  return done(c.op->name, command(c.port()));
}

const Op kSle4442[] = {
    {"reset", "", 0, 0, plain<Tarn_SLE4442Reset>},
    {"verify", "PSC", 1, 1, with_password<Tarn_SLE4442VerifyPWD, 3>},
    {"read", "ADDR N", 2, 2, read_at<Tarn_SLE4442Read>},
    {"write", "ADDR HEX", 2, 2, write_at<Tarn_SLE4442Write>},
    {"protect", "ADDR HEX", 2, 2, write_at<Tarn_SLE4442WriteProtectBit>},
    {"protection", "", 0, 0,
     [](Context& c, Args) {
       // Reads a fixed-size block, so there is no argument to check.
       return read_shown(
           "protection (1 writable)", TARN_SLE4442_PROTECTION_SIZE,
           [&](unsigned char* out) { return Tarn_SLE4442ReadProtectBit(c.port(), out); });
     }},
    {"security", "", 0, 0,
     [](Context& c, Args) {
       return read_shown("security memory", TARN_SLE4442_SECURITY_SIZE,
                         [&](unsigned char* out) { return Tarn_SLE4442ReadSafety(c.port(), out); });
     }},
    {"change-psc", "PSC", 1, 1, with_password<Tarn_SLE4442ChangePWD, 3>},
};

const Op kSle4428[] = {
    {"reset", "", 0, 0, plain<Tarn_Sle4428Reset>},
    {"verify", "PSC", 1, 1, with_password<Tarn_Sle4428VerifyPWD, 2>},
    {"read", "ADDR N", 2, 2, read_at<Tarn_Sle4428Read>},
    {"protection", "ADDR N", 2, 2, read_at<Tarn_Sle4428ReadProtectBit>},
    {"write", "ADDR HEX", 2, 2, write_at<Tarn_Sle4428Write>},
    {"write-protect", "ADDR HEX", 2, 2, write_at<Tarn_Sle4428WriteP>},
    {"change-psc", "PSC", 1, 1, with_password<Tarn_Sle4428ChangePWD, 2>},
};

// The chip-type byte is the capacity in kbit: 1, 2, 4, 8, 16, 32, 64 or 128.
const Op kAt24c[] = {
    {"read", "TYPE ADDR N", 3, 3, read_in<Tarn_AT24CXXRead>},
    {"write", "TYPE ADDR HEX", 3, 3, write_in<Tarn_AT24CXXWrite>},
};

// A page write carries 264 bytes: the data given, then FF.
const Op kAt45[] = {
    {"reset", "", 0, 0, plain<Tarn_AT45DB041Reset>},
    {"read", "PAGE", 1, 1,
     [](Context& c, Args a) {
       // Always reads and shows one whole page.
       return read_shown("page", TARN_FLASH_PAGE_SIZE, [&](unsigned char* out) {
         return Tarn_AT45DB041Read(c.port(), num(c, a, 0), out);
       });
     }},
    {"write", "PAGE HEX", 2, 2,
     [](Context& c, Args a) {
       Bytes page = hex_of(a[1], 0, TARN_FLASH_PAGE_SIZE);
       // Pads the data with FF up to a full page. For example, "0102" becomes 01 02 followed by FF
       // in every remaining byte.
       page.resize(TARN_FLASH_PAGE_SIZE, 0xFF);
       return done("write", Tarn_AT45DB041Write(c.port(), num(c, a, 0), page.data()));
     }},
};

const Op kAt88sc102[] = {
    {"reset", "", 0, 0, plain<Tarn_AT88SC102Reset>},
    {"verify", "CODE", 1, 1, with_password<Tarn_AT88SC102VerifyPWD, 2>},
    {"read", "ADDR N", 2, 2, read_at<Tarn_AT88SC102Read>},
    {"write", "ADDR HEX", 2, 2, write_at<Tarn_AT88SC102Write>},
    {"erase", "ADDR N", 2, 2,
     [](Context& c, Args a) {
       return done("erase", Tarn_AT88SC102Security1Erasure(c.port(), num(c, a, 0), num(c, a, 1)));
     }},
    {"erase-zone1", "KEY", 1, 1, with_password<Tarn_AT88SC102Security2ErasureApp1, 6>},
    {"erase-zone2", "KEY", 1, 1,
     [](Context& c, Args a) {
       const Bytes key = hex_of(a[0], 4, 4);
       // The library gets the character '2' as its zone, in the reader's character form.
       return done("erase", Tarn_AT88SC102Security2ErasureApp2(c.port(), '2', key.data()));
     }},
    {"write-key", "0|1|2 KEY", 2, 2,
     [](Context& c, Args a) {
       // Keys of 2 to 6 bytes are accepted, and only the pointer reaches the library.
       const Bytes key = hex_of(a[1], 2, 6);
       return done("write-key", Tarn_AT88SC102WritePWD(c.port(), num(c, a, 0), key.data()));
     }},
    {"set-mode", "0|1", 1, 1,
     [](Context& c, Args a) {
       return done("mode", Tarn_AT88SC102SetMode(c.port(), num(c, a, 0)));
     }},
    {"disable-ec2", "", 0, 0, plain<Tarn_AT88SC102DisableEC2>},
};

const Op kAt88sc1604[] = {
    {"reset", "", 0, 0, plain<Tarn_AT88SC1604Reset>},
    {"verify", "0..4 PASSWORD", 2, 2, with_selector<Tarn_AT88SC1604VerifyPWD, 2>},
    {"read", "ADDR N", 2, 2, read_at<Tarn_AT88SC1604Read>},
    {"write", "ADDR HEX", 2, 2, write_at<Tarn_AT88SC1604Write>},
    {"erase", "ADDR N", 2, 2,
     [](Context& c, Args a) {
       return done("erase", Tarn_AT88SC1604Erasure(c.port(), num(c, a, 0), num(c, a, 1)));
     }},
    {"write-password", "0..4 PASSWORD", 2, 2, with_selector<Tarn_AT88SC1604WritePWD, 2>},
    {"personalize", "", 0, 0,
     [](Context& c, Args) {
       // Personalization is issued with the character '1'.
       return done("personalize", Tarn_AT88SC1604Personalization(c.port(), '1'));
     }},
};

const Op kAt88sc1608[] = {
    {"reset", "", 0, 0, plain<Tarn_AT88SC1608Reset>},
    {"verify", "0..7 PASSWORD", 2, 2, with_selector<Tarn_AT88SC1608VerifyPWD, 3>},
    {"read", "ZONE ADDR N", 3, 3, read_in<Tarn_AT88SC1608Read>},
    {"write", "ZONE ADDR HEX", 3, 3, write_in<Tarn_AT88SC1608Write>},
    {"fuses", "", 0, 0,
     [](Context& c, Args) {
       std::array<unsigned char, 3> fuses{};
       // The library fills three separate bytes, which are shown together in FAB, CMA, PER order.
       return shown("fuses FAB CMA PER (1 blown)",
                    Tarn_AT88SC1608ReadFUSE(c.port(), &fuses[0], &fuses[1], &fuses[2]), fuses);
     }},
    {"blow-fuse", "", 0, 0, plain<Tarn_AT88SC1608WriteFUSE>},
    {"auth", "CHALLENGE ANSWER", 2, 2,
     [](Context& c, Args a) {
       const Bytes challenge = hex_of(a[0], 8, 8), answer = hex_of(a[1], 8, 8);
       // A failed InitAuth stops the operation before the answer is sent.
       if (const int r = Tarn_AT88SC1608InitAuth(c.port(), challenge.data()))
         return failed("auth", r);
       return done("auth", Tarn_AT88SC1608VerifyAuth(c.port(), answer.data()));
     }},
    {"write-password", "0..7 PASSWORD", 2, 2, with_selector<Tarn_AT88SC1608WritePWD, 3>},
};

// ---- Mifare ----

int classic_block(const Context& c, int sector, int block) {
  // For sector 5, block 2, this gives 22.
  return c.classic->block_codes ? sector << 2 | block : sector * 4 + block;
}

int key_op(Context& c, Args a, int(TARN_CALL* command)(TARN_HANDLE, int, int, const unsigned char*),
           const char* what) {
  const Bytes key = hex_of(a[2], 6, 6);
  // Arguments are key type A|B, sector, and a 6-byte key, in that order.
  return done(what, command(c.port(), num(c, a, 0), num(c, a, 1), key.data()));
}

// Detects the card, loads the key and reads the sector's four blocks (the block code of the
// S70 reaches blocks 0 to 3 of its big sectors).
int read_sector(Context& c, Args a) {
  const int sector = num(c, a, 0);
  // The S70 accepts sectors 0 to 39 and the S50 sectors 0 to 15. The SECTOR range check alone
  // would allow any byte.
  if (sector < 0 || sector >= (c.classic->block_codes ? 40 : 16))
    throw UsageError{"no sector " + a[0]};
  // Detect, then load the key, then read. Each step stops the operation on failure and returns
  // that step's status.
  if (const int r = c.classic->detect(c.port())) return failed("detect", r);
  const Bytes key = hex_of(a[2], 6, 6);
  if (const int r = c.classic->load_key(c.port(), num(c, a, 1), sector, key.data()))
    return failed("load-key", r);
  for (int block = 0; block < 4; ++block) {
    const std::string what = "block " + std::to_string(classic_block(c, sector, block));
    // Stops at the first block that fails and returns its status.
    if (const int r = read_shown(what.c_str(), TARN_MIFARE_BLOCK_SIZE, [&](unsigned char* out) {
          return c.classic->read(c.port(), classic_block(c, sector, block), out);
        }))
      return r;
  }
  return 0;
}

int value_op(Context& c, Args a, int(TARN_CALL* command)(TARN_HANDLE, int, const unsigned char*),
             const char* what) {
  // The VALUE or AMOUNT is sent as 4 little-endian bytes.
  const auto operand = four_bytes(num(c, a, 1));
  return done(what, command(c.port(), num(c, a, 0), operand.data()));
}

const Op kClassic[] = {
    {"detect", "", 0, 0,
     [](Context& c, Args) { return done("detect", c.classic->detect(c.port())); }},
    {"id", "", 0, 0,
     [](Context& c, Args) {
       return read_shown("card id", TARN_MIFARE_ID_SIZE,
                         [&](unsigned char* out) { return c.classic->id(c.port(), out); });
     }},
    {"load-key", "A|B SECTOR KEY", 3, 3,
     [](Context& c, Args a) { return key_op(c, a, c.classic->load_key, "load-key"); }},
    {"read", "BLOCK", 1, 1,
     [](Context& c, Args a) {
       return read_shown("block", TARN_MIFARE_BLOCK_SIZE, [&](unsigned char* out) {
         return c.classic->read(c.port(), num(c, a, 0), out);
       });
     }},
    {"write", "BLOCK HEX", 2, 2,
     [](Context& c, Args a) {
       // A Classic block write takes exactly 16 bytes.
       const Bytes data = hex_of(a[1], 16, 16);
       return done("write", c.classic->write(c.port(), num(c, a, 0), data.data()));
     }},
    {"init-value", "BLOCK VALUE", 2, 2,
     [](Context& c, Args a) { return value_op(c, a, c.classic->init_value, "init-value"); }},
    {"increment", "BLOCK AMOUNT", 2, 2,
     [](Context& c, Args a) { return value_op(c, a, c.classic->increment, "increment"); }},
    {"decrement", "BLOCK AMOUNT", 2, 2,
     [](Context& c, Args a) { return value_op(c, a, c.classic->decrement, "decrement"); }},
    {"halt", "", 0, 0, [](Context& c, Args) { return done("halt", c.classic->halt(c.port())); }},
    {"modify-key", "A|B SECTOR KEY", 3, 3,
     [](Context& c, Args a) { return key_op(c, a, c.classic->modify_key, "modify-key"); }},
    {"read-sector", "SECTOR A|B KEY", 3, 3, read_sector},
};

// UltraLight: a write carries 16 bytes (the data given, then zeros); the card writes the first
// four to the page.
const Op kUltraLight[] = {
    {"detect", "", 0, 0, plain<Tarn_ULDetectCard>},
    {"id", "", 0, 0,
     [](Context& c, Args) {
       return read_shown("card id", TARN_UL_ID_SIZE,
                         [&](unsigned char* out) { return Tarn_ULGetCardID(c.port(), out); });
     }},
    {"read", "PAGE", 1, 1,
     [](Context& c, Args a) {
       return read_shown("pages", TARN_MIFARE_BLOCK_SIZE, [&](unsigned char* out) {
         return Tarn_ULReadBlock(c.port(), num(c, a, 0), out);
       });
     }},
    {"write", "PAGE HEX", 2, 2,
     [](Context& c, Args a) {
       Bytes data = hex_of(a[1], 1, 16);
       // Pads with zeros, so "01020304" is sent as those four bytes followed by twelve zeros.
       data.resize(16, 0);
       return done("write", Tarn_ULWriteBlock(c.port(), num(c, a, 0), data.data()));
     }},
    {"halt", "", 0, 0, plain<Tarn_ULHalt>},
};

// ---- ISO 15693 ----

int addressed(const Context& c) {
  // Mode 1 addresses the tag in `uid`. Mode 0 goes to any tag in the field.
  return c.uid.empty() ? 0 : 1;
}

// Block reads show the data; the reader's trailing byte is the number of blocks.
template <int(TARN_CALL* read)(TARN_HANDLE, int, const unsigned char*, int, int, unsigned char*,
                               unsigned char*),
          bool trailing_first>
int read_tag_blocks(Context& c, Args a) {
  std::array<unsigned char, TARN_TAG_DATA_MAX> data{};
  unsigned char trailing = 0;
  const int count = num(c, a, 1);
  // The security read takes the trailing byte first and the data second, and the data read takes
  // them the other way round.
  unsigned char* first = trailing_first ? &trailing : data.data();
  unsigned char* second = trailing_first ? data.data() : &trailing;
  const int r = read(c.port(), addressed(c), c.uid.data(), num(c, a, 0), count, first, second);
  // Lock status is 1 byte per block and data is 4. For example, COUNT 3 shows 12 data bytes or 3
  // lock bytes.
  const std::size_t per_block = trailing_first ? 1 : 4;
  return shown(
      trailing_first ? "lock status (1 locked)" : "blocks", r,
      std::span(data).first(per_block * static_cast<std::size_t>(std::clamp(count, 0, 255))));
}

template <int(TARN_CALL* command)(TARN_HANDLE, int, const unsigned char*)>
int tag_plain(Context& c, Args) {
  return done(c.op->name, command(c.port(), addressed(c), c.uid.data()));
}

template <int(TARN_CALL* command)(TARN_HANDLE, int, const unsigned char*, int)>
int tag_byte(Context& c, Args a) {
  return done(c.op->name, command(c.port(), addressed(c), c.uid.data(), num(c, a, 0)));
}

int tag_info(Context& c, Args) {
  std::array<unsigned char, TARN_TAG_INFO_SIZE> info{};
  const int r = Tarn_15693GetMessage(c.port(), addressed(c), c.uid.data(), info.data());
  if (r != TARN_OK) return failed("info", r);
  // The info layout is: UID in bytes 2..9, DSFID at 10, AFI at 11, block count minus one at 12,
  // block size minus one at 13, and the IC reference at 14. For example, 0x1B at byte 12 prints 28
  // blocks.
  std::printf("uid %s, dsfid %02X, afi %02X, %d blocks of %d bytes, ic reference %02X\n",
              hex(std::span(info).subspan(2, 8)).c_str(), info[10], info[11], info[12] + 1,
              info[13] + 1, info[14]);
  return 0;
}

const Op kIso15693[] = {
    {"at", "UID", 1, 1,
     [](Context& c, Args a) {
       // Addresses the following operations of this invocation to this UID.
       c.uid = hex_of(a[0], 8, 8);
       return 0;
     }},
    {"any", "", 0, 0,
     [](Context& c, Args) {
       c.uid.clear();
       return 0;
     }},
    {"inventory", "", 0, 0,
     [](Context& c, Args) {
       return read_shown("uid", TARN_TAG_UID_SIZE,
                         [&](unsigned char* out) { return Tarn_15693GetUid(c.port(), out); });
     }},
    {"read", "FIRST COUNT", 2, 2, read_tag_blocks<Tarn_15693ReadData, false>},
    {"write", "FIRST HEX", 2, 2,
     [](Context& c, Args a) {
       const Bytes data = hex_arg(a[1]);
       // Each 4 bytes count as one block. For example, 8 bytes write blocks FIRST and FIRST + 1.
       // The library fills `written`, and this code does not use it.
       if (data.empty() || data.size() % 4 != 0 || data.size() > 4 * 255)
         throw UsageError{"write takes whole 4-byte blocks (1 to 255)"};
       unsigned char written = 0;
       return done("write",
                   Tarn_15693WriteData(c.port(), addressed(c), c.uid.data(), num(c, a, 0),
                                       static_cast<int>(data.size() / 4), data.data(), &written));
     }},
    {"choose", "", 0, 0, tag_plain<Tarn_15693ChooseCard>},
    {"info", "", 0, 0, tag_info},
    {"security", "FIRST COUNT", 2, 2, read_tag_blocks<Tarn_15693ReadSafeBit, true>},
    {"afi", "AFI", 1, 1, tag_byte<Tarn_15693WriteAFI>},
    {"dsfid", "DSFID", 1, 1, tag_byte<Tarn_15693WriteDSFID>},
    {"lock", "BLOCK", 1, 1, tag_byte<Tarn_15693LockBlock>},
    {"lock-afi", "", 0, 0, tag_plain<Tarn_15693LockAFI>},
    {"lock-dsfid", "", 0, 0, tag_plain<Tarn_15693LockDSFID>},
};

// ---- Running a family's operations ----

std::string op_list(const Family& f) {
  std::string text;
  for (const Op& op : f.ops)
    text += std::string(text.empty() ? "" : ", ") + op.name + (*op.args ? " " : "") + op.args;
  return text;
}

const Op& find_op(const Family& f, Args part) {
  for (const Op& op : f.ops) {
    if (part[0] != op.name) continue;
    // `part` always holds the name, because operations() rejects empty parts. The counts compared
    // here exclude the name.
    if (part.size() - 1 < op.min_args || part.size() - 1 > op.max_args)
      throw UsageError{std::string(f.name) + " " + op.name + " takes: " + op.args};
    return op;
  }
  throw UsageError{std::string(f.name) + ": unknown operation '" + part[0] +
                   "'; operations: " + op_list(f)};
}

// Splits the arguments at "," and checks every operation before any runs.
std::vector<Args> operations(const Family& f, Args args) {
  std::vector<Args> parts;
  std::size_t start = 0;
  // `i` runs one step past the end, so the last operation is closed at the end of the arguments. A
  // leading or trailing comma, two commas in a row, or no arguments at all each leave an empty
  // part and throw.
  for (std::size_t i = 0; i <= args.size(); ++i) {
    if (i < args.size() && args[i] != ",") continue;
    if (i == start) throw UsageError{std::string(f.name) + ": an operation is missing"};
    // "reset , verify FFFFFF" splits into [reset] and [verify FFFFFF].
    parts.push_back(args.subspan(start, i - start));
    const Op& op = find_op(f, parts.back());
    for (std::size_t k = 1; k < parts.back().size(); ++k)
      checked_arg(f, op, parts.back().subspan(1), k - 1);
    start = i + 1;
  }
  return parts;
}

int run_family(const Family& f, Session& s, Args args) {
  const std::vector<Args> parts = operations(f, args);
  // Moves the simulator's card to where the family reads it, replacing the read-head placement
  // made in main.
  if (s.sim)
    s.sim->place_card(s.card, f.where == Where::Contacts ? readersim::Position::IcContacts
                                                         : readersim::Position::RfField);
  Context context{s, f, f.classic, {}};
  for (Args part : parts) {
    // Only the spans were kept, so the operation is looked up again by name.
    const Op& op = find_op(f, part);
    context.op = &op;
    // The first nonzero status stops the remaining operations.
    if (const int status = op.run(context, part.subspan(1))) return status;
  }
  return 0;
}

// The families marked wide (sle4428, at24c, at45db041 and at88sc1604) check ADDR and PAGE against
// the word range.
const Family kFamilies[] = {
    {"sle4442", "SLE4442", Where::Contacts, kSle4442},
    {"sle4428", "SLE4428", Where::Contacts, kSle4428, nullptr, true},
    {"at24c", "AT24Cxx", Where::Contacts, kAt24c, nullptr, true},
    {"at45db041", "AT45DB041", Where::Contacts, kAt45, nullptr, true},
    {"at88sc102", "AT88SC102", Where::Contacts, kAt88sc102},
    {"at88sc1604", "AT88SC1604", Where::Contacts, kAt88sc1604, nullptr, true},
    {"at88sc1608", "AT88SC1608", Where::Contacts, kAt88sc1608},
    {"s50", "Mifare S50", Where::Antenna, kClassic, &kS50},
    {"s70", "Mifare S70 (blocks by code)", Where::Antenna, kClassic, &kS70},
    {"ul", "Mifare UltraLight", Where::Antenna, kUltraLight},
    {"15693", "ISO 15693 tag (\"at UID\" addresses it)", Where::Antenna, kIso15693},
};

std::vector<SubCommand> make_subcommands() {
  static std::vector<std::string> help;  // kept for the SubCommand's character pointers
  // The reserve keeps the vector from reallocating, so the c_str pointers handed to each
  // SubCommand stay valid. The lambdas capture elements of the static kFamilies array.
  help.reserve(std::size(kFamilies));
  std::vector<SubCommand> commands;
  for (const Family& f : kFamilies) {
    help.push_back(std::string(f.help) + ": " + op_list(f));
    commands.push_back({f.name, "OP [ARGS] [, OP ...]", help.back().c_str(),
                        [&f](Session& s, Args a) { return run_family(f, s, a); }});
  }
  return commands;
}

}  // namespace

std::span<const SubCommand> memory_subcommands() {
  // Built on the first call and reused afterwards, so the help strings and the lambdas' family
  // references outlive every caller.
  static const std::vector<SubCommand> commands = make_subcommands();
  return commands;
}

}  // namespace tarn_tool
