// Mifare S50 (Classic 1K), S70 (Classic 4K) and UltraLight: one reader command each, and the
// value block that InitValue writes, with the S70's block code turned into its block number.
#include <array>
#include <cstring>
#include <optional>

#include "Tarn_DLL.h"
#include "arguments.h"
#include "catalogue_command.h"
#include "cpu_card.h"
#include "exchange.h"
#include "reply_copy.h"

namespace tarn::mifare {
namespace {

using catalogue::fixed_command;
using catalogue::fixed_read;
using catalogue::FixedCommand;
using catalogue::FixedRead;

// Size of one block's data. It also sizes request arrays together with one leading byte.
constexpr std::size_t kBlock = 16;
constexpr std::size_t kKey = 6;
// Size of an Increment or Decrement operand and of the value that InitValue writes three times.
constexpr std::size_t kOperand = 4;

// Sends a command with no request data and uses no reply handler.
int plain(void* port, const FixedCommand& c) {
  return run_command(port, command(c));
}

// The catalogue entry gives both the command and how many reply bytes are copied into out.
int card_id(void* port, const FixedRead& read, unsigned char* out) {
  return run_command(port, command(read.command), {out}, [&read, out](const Reply& r) {
    copy_reply_data(r, out, read.size);
    return TARN_OK;
  });
}

int read_block(void* port, const FixedRead& read, int block, unsigned char* out) {
  // Only the low byte of block is sent as the single request byte.
  const std::array<std::uint8_t, 1> request{low_byte(block)};
  return run_command(port, command(read.command, request), {out}, [&read, out](const Reply& r) {
    copy_reply_data(r, out, read.size);
    return TARN_OK;
  });
}

// Request data: a leading byte, then `n` bytes of the caller's array.
int lead_and_bytes(void* port, const FixedCommand& c, int lead, const unsigned char* bytes,
                   std::size_t n) {
  // A non-zero refusal from check_arguments is returned as it is, before anything is copied from
  // bytes.
  if (const int refused = check_arguments(port, {bytes})) return refused;
  // Sized for the longest case (1 + 16). Callers pass n as kBlock or kOperand, so the memcpy stays
  // within the array.
  std::array<std::uint8_t, 1 + kBlock> request{low_byte(lead)};
  std::memcpy(request.data() + 1, bytes, n);
  // Only the leading byte and n bytes are sent: 5 bytes for an operand, 17 for a block write.
  return run_command(port, command(c, std::span(request).first(1 + n)));
}

// LoadSecKey and ModifyKey: both selector bytes in argument order, then the 6 key bytes.
int key_command(void* port, const FixedCommand& c, int first, int second,
                const unsigned char* key) {
  if (const int refused = check_arguments(port, {key})) return refused;
  // 8 request bytes: first, second, then the 6 key bytes.
  std::array<std::uint8_t, 2 + kKey> request{low_byte(first), low_byte(second)};
  std::memcpy(request.data() + 2, key, kKey);
  return run_command(port, command(c, request));
}

// The S70 block code: bits 7 to 2 the sector (0 to 39), bits 1 and 0 the block in the sector.
// Sectors 32 to 39 hold sixteen blocks each from block 128 on. None for a sector above 39.
std::optional<std::uint8_t> s70_block_number(std::uint8_t code) {
  // Worked cases: code 29 is sector 7, block 1; code 133 is sector 33, block 1.
  const unsigned sector = code >> 2;
  const unsigned block = code & 3u;
  // The largest code with sector 39 is 159, so codes 160 to 255 give no block number.
  if (sector > 39) return std::nullopt;
  // Below sector 32 the code already equals sector * 4 + block, so it is used as it is; code 29
  // stays 29.
  if (sector < 32) return code;
  // Sector 32 gives 40 * 16 = 640, masked to 128. Code 133 gives 41 * 16 + 1 = 657, masked to 145.
  // The results run from 128 to 243.
  return static_cast<std::uint8_t>(((sector + 8) * 16 + block) & 0xFF);
}

// Value block: value, its complement, value, then address, ~address, address, ~address.
std::array<std::uint8_t, 1 + kBlock> value_request(int block, std::uint8_t address,
                                                   const unsigned char* value) {
  // Byte 0 holds the block argument as given; the converted address goes only into bytes 13 to 16.
  std::array<std::uint8_t, 1 + kBlock> request{low_byte(block)};
  for (std::size_t k = 0; k < kOperand; ++k) {
    request[1 + k] = value[k];
    // Bytes 1–4 and 9–12 carry the value and bytes 5–8 its bitwise complement.
    request[5 + k] = static_cast<std::uint8_t>(~value[k]);
    request[9 + k] = value[k];
  }
  const std::uint8_t complement = static_cast<std::uint8_t>(~address);
  // Bytes 13 and 15 hold the address, and bytes 14 and 16 hold its complement.
  request[13] = request[15] = address;
  request[14] = request[16] = complement;
  return request;
}

// `block_codes`: the block argument is an S70 block code.
int init_value(void* port, const FixedCommand& c, bool block_codes, int block,
               const unsigned char* value) {
  // Checks run in this order: port, then the S70 block code, then value. A bad S70 code therefore
  // gives TARN_E_FAMILY even when value is also null.
  if (!port) return TARN_E_NOPORT;
  const std::uint8_t code = low_byte(block);
  // With block_codes false, as for the S50, the low byte of block is used as the address
  // unchanged.
  const std::optional<std::uint8_t> address = block_codes ? s70_block_number(code) : code;
  if (!address) return TARN_E_FAMILY;
  if (!value) return TARN_E_ARGUMENT;
  return run_command(port, command(c, value_request(block, *address, value)));
}

}  // namespace
}  // namespace tarn::mifare

using namespace tarn::mifare;

// ---- S50 ----

extern "C" TARN_API int TARN_CALL Tarn_S50DetectCard(TARN_HANDLE port) {
  // Every export in this file names its catalogue entry by its own export name.
  return plain(port, fixed_command("Tarn_S50DetectCard"));
}

extern "C" TARN_API int TARN_CALL Tarn_S50GetCardID(TARN_HANDLE port, unsigned char* id) {
  return card_id(port, fixed_read("Tarn_S50GetCardID", "id"), id);
}

extern "C" TARN_API int TARN_CALL Tarn_S50LoadSecKey(TARN_HANDLE port, int first, int second,
                                                     const unsigned char* key) {
  return key_command(port, fixed_command("Tarn_S50LoadSecKey"), first, second, key);
}

extern "C" TARN_API int TARN_CALL Tarn_S50ReadBlock(TARN_HANDLE port, int block,
                                                    unsigned char* out) {
  return read_block(port, fixed_read("Tarn_S50ReadBlock", "out"), block, out);
}

extern "C" TARN_API int TARN_CALL Tarn_S50WriteBlock(TARN_HANDLE port, int block,
                                                     const unsigned char* data) {
  // Sends the block byte followed by 16 data bytes, 17 in all.
  return lead_and_bytes(port, fixed_command("Tarn_S50WriteBlock"), block, data, kBlock);
}

extern "C" TARN_API int TARN_CALL Tarn_S50InitValue(TARN_HANDLE port, int block,
                                                    const unsigned char* value) {
  // false: the S50's block argument is used directly as the address in the value block.
  return init_value(port, fixed_command("Tarn_S50InitValue"), false, block, value);
}

extern "C" TARN_API int TARN_CALL Tarn_S50Increment(TARN_HANDLE port, int block,
                                                    const unsigned char* operand) {
  // Sends the block byte followed by the 4 operand bytes.
  return lead_and_bytes(port, fixed_command("Tarn_S50Increment"), block, operand, kOperand);
}

extern "C" TARN_API int TARN_CALL Tarn_S50Decrement(TARN_HANDLE port, int block,
                                                    const unsigned char* operand) {
  return lead_and_bytes(port, fixed_command("Tarn_S50Decrement"), block, operand, kOperand);
}

extern "C" TARN_API int TARN_CALL Tarn_S50Halt(TARN_HANDLE port) {
  return plain(port, fixed_command("Tarn_S50Halt"));
}

extern "C" TARN_API int TARN_CALL Tarn_S50ModifyKey(TARN_HANDLE port, int first, int second,
                                                    const unsigned char* key) {
  return key_command(port, fixed_command("Tarn_S50ModifyKey"), first, second, key);
}

// ---- S70 ----

extern "C" TARN_API int TARN_CALL Tarn_S70DetectCard(TARN_HANDLE port) {
  return plain(port, fixed_command("Tarn_S70DetectCard"));
}

extern "C" TARN_API int TARN_CALL Tarn_S70GetCardID(TARN_HANDLE port, unsigned char* id) {
  return card_id(port, fixed_read("Tarn_S70GetCardID", "id"), id);
}

extern "C" TARN_API int TARN_CALL Tarn_S70LoadSecKey(TARN_HANDLE port, int first, int second,
                                                     const unsigned char* key) {
  return key_command(port, fixed_command("Tarn_S70LoadSecKey"), first, second, key);
}

extern "C" TARN_API int TARN_CALL Tarn_S70ReadBlock(TARN_HANDLE port, int block,
                                                    unsigned char* out) {
  return read_block(port, fixed_read("Tarn_S70ReadBlock", "out"), block, out);
}

extern "C" TARN_API int TARN_CALL Tarn_S70WriteBlock(TARN_HANDLE port, int block,
                                                     const unsigned char* data) {
  return lead_and_bytes(port, fixed_command("Tarn_S70WriteBlock"), block, data, kBlock);
}

extern "C" TARN_API int TARN_CALL Tarn_S70InitValue(TARN_HANDLE port, int block,
                                                    const unsigned char* value) {
  // true: the block argument is read as an S70 block code and converted before it is placed in the
  // value block.
  return init_value(port, fixed_command("Tarn_S70InitValue"), true, block, value);
}

extern "C" TARN_API int TARN_CALL Tarn_S70Increment(TARN_HANDLE port, int block,
                                                    const unsigned char* operand) {
  return lead_and_bytes(port, fixed_command("Tarn_S70Increment"), block, operand, kOperand);
}

extern "C" TARN_API int TARN_CALL Tarn_S70Decrement(TARN_HANDLE port, int block,
                                                    const unsigned char* operand) {
  return lead_and_bytes(port, fixed_command("Tarn_S70Decrement"), block, operand, kOperand);
}

extern "C" TARN_API int TARN_CALL Tarn_S70Halt(TARN_HANDLE port) {
  return plain(port, fixed_command("Tarn_S70Halt"));
}

extern "C" TARN_API int TARN_CALL Tarn_S70ModifyKey(TARN_HANDLE port, int first, int second,
                                                    const unsigned char* key) {
  return key_command(port, fixed_command("Tarn_S70ModifyKey"), first, second, key);
}

// ---- UltraLight ----

extern "C" TARN_API int TARN_CALL Tarn_ULDetectCard(TARN_HANDLE port) {
  return plain(port, fixed_command("Tarn_ULDetectCard"));
}

extern "C" TARN_API int TARN_CALL Tarn_ULGetCardID(TARN_HANDLE port, unsigned char* id) {
  return card_id(port, fixed_read("Tarn_ULGetCardID", "id"), id);
}

extern "C" TARN_API int TARN_CALL Tarn_ULReadBlock(TARN_HANDLE port, int page, unsigned char* out) {
  // The page is sent as a single byte, exactly as a block number is.
  return read_block(port, fixed_read("Tarn_ULReadBlock", "out"), page, out);
}

extern "C" TARN_API int TARN_CALL Tarn_ULWriteBlock(TARN_HANDLE port, int page,
                                                    const unsigned char* data) {
  // Sends the page byte followed by 16 data bytes, like the S50 and S70 block writes.
  return lead_and_bytes(port, fixed_command("Tarn_ULWriteBlock"), page, data, kBlock);
}

extern "C" TARN_API int TARN_CALL Tarn_ULHalt(TARN_HANDLE port) {
  return plain(port, fixed_command("Tarn_ULHalt"));
}
