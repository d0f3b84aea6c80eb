// ISO 15693 vicinity tags: CM "H", a request-flags byte (and the tag's UID in addressed mode)
// ahead of each command's bytes, and the family's own mapping of negative replies.
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "Tarn_DLL.h"
#include "catalogue_command.h"
#include "exchange.h"
#include "reply_copy.h"

namespace tarn::iso15693 {
namespace {

using catalogue::fixed_command;
using catalogue::fixed_read;
using catalogue::FixedCommand;
using catalogue::FixedRead;

constexpr std::uint8_t kHighDataRate = 0x02;
constexpr std::uint8_t kAddressed = 0x22;
constexpr std::size_t kUid = 8;
constexpr std::size_t kBlock = 4;
constexpr std::uint8_t kNoCode = 0;
constexpr std::uint8_t kTagError = 1;

// The tag a request goes to: any tag in the field, or (addressed) the one with this UID.
struct Tag {
  int addressed;  // a byte: 0 any tag, else the one with `uid`
  const unsigned char* uid;
};

using Request = std::optional<std::vector<std::uint8_t>>;

// Flags byte, the UID in addressed mode, then the command's own bytes; none when addressed mode
// has no UID to send.
Request request_to(const Tag& tag, std::initializer_list<std::uint8_t> tail) {
  const bool addressed = low_byte(tag.addressed) != 0;
  std::vector<std::uint8_t> request{addressed ? kAddressed : kHighDataRate};
  if (addressed) {
    if (!tag.uid) return std::nullopt;
    request.insert(request.end(), tag.uid, tag.uid + kUid);
  }
  request.insert(request.end(), tail);
  return request;
}

// A negative reply: error byte 0 means the reader got no answer; error byte 1 carries the tag's
// error code after it. A status byte other than "P" is never a success.
int refusal(const Reply& reply) {
  const std::uint8_t error = reply.error_byte();
  if (error == kNoCode) return TARN_E_FAMILY;
  if (error == kTagError && reply.data().size() > 1) return TARN_E_TAG_BASE + reply.data_at(1);
  return error;
}

int run(void* port, const FixedCommand& c, const Request& request, const Unpack& unpack = {}) {
  if (!port) return TARN_E_NOPORT;
  if (!request) return TARN_E_ARGUMENT;
  Command tag_command = command(c, *request);
  tag_command.refusal = refusal;
  return run_command(port, tag_command, unpack);
}

// Commands whose reply hands nothing back.
int plain(void* port, const FixedCommand& c, const Tag& tag,
          std::initializer_list<std::uint8_t> tail = {}) {
  return run(port, c, request_to(tag, tail));
}

// Copies the first `n` reply data bytes.
Unpack copy_to(unsigned char* out, std::size_t n) {
  return [out, n](const Reply& r) {
    copy_reply_data(r, out, n);
    return TARN_OK;
  };
}

// Block data, then one trailing byte; a reply too short to hold the trailing byte is refused.
int read_blocks(void* port, const FixedCommand& c, const Tag& tag, int first, int count,
                unsigned char* data, unsigned char* trailing) {
  if (!port) return TARN_E_NOPORT;
  if (!data || !trailing) return TARN_E_ARGUMENT;
  return run(port, c, request_to(tag, {low_byte(first), low_byte(count)}),
             [data, trailing](const Reply& r) {
               const auto bytes = r.data();
               if (bytes.empty()) return TARN_E_REPLY;
               std::copy(bytes.begin(), bytes.end() - 1, data);
               *trailing = bytes.back();
               return TARN_OK;
             });
}

int write_blocks(void* port, const Tag& tag, int first, int count, const unsigned char* data,
                 unsigned char* result) {
  if (!port) return TARN_E_NOPORT;
  const std::size_t n = kBlock * low_byte(count);
  if ((n > 0 && !data) || !result) return TARN_E_ARGUMENT;
  Request request = request_to(tag, {low_byte(first), low_byte(count)});
  if (request && n > 0) request->insert(request->end(), data, data + n);
  return run(port, fixed_command("Tarn_15693WriteData"), request, copy_to(result, 1));
}

}  // namespace
}  // namespace tarn::iso15693

using namespace tarn::iso15693;
using tarn::low_byte;

extern "C" TARN_API int TARN_CALL Tarn_15693GetUid(TARN_HANDLE port, unsigned char* uid) {
  if (port && !uid) return TARN_E_ARGUMENT;
  constexpr FixedRead kGetUid = fixed_read("Tarn_15693GetUid", "uid");
  return run(port, kGetUid.command, std::vector<std::uint8_t>{}, copy_to(uid, kGetUid.size));
}

extern "C" TARN_API int TARN_CALL Tarn_15693ReadData(TARN_HANDLE port, int addressed,
                                                     const unsigned char* uid, int first, int count,
                                                     unsigned char* data, unsigned char* trailing) {
  return read_blocks(port, fixed_command("Tarn_15693ReadData"), {addressed, uid}, first, count,
                     data, trailing);
}

extern "C" TARN_API int TARN_CALL Tarn_15693WriteData(TARN_HANDLE port, int addressed,
                                                      const unsigned char* uid, int first,
                                                      int count, const unsigned char* data,
                                                      unsigned char* result) {
  return write_blocks(port, {addressed, uid}, first, count, data, result);
}

extern "C" TARN_API int TARN_CALL Tarn_15693ChooseCard(TARN_HANDLE port, int addressed,
                                                       const unsigned char* uid) {
  return plain(port, fixed_command("Tarn_15693ChooseCard"), {addressed, uid});
}

extern "C" TARN_API int TARN_CALL Tarn_15693GetMessage(TARN_HANDLE port, int addressed,
                                                       const unsigned char* uid,
                                                       unsigned char* info) {
  if (port && !info) return TARN_E_ARGUMENT;
  constexpr FixedRead kGetMessage = fixed_read("Tarn_15693GetMessage", "info");
  return run(port, kGetMessage.command, request_to({addressed, uid}, {}),
             copy_to(info, kGetMessage.size));
}

extern "C" TARN_API int TARN_CALL Tarn_15693ReadSafeBit(TARN_HANDLE port, int addressed,
                                                        const unsigned char* uid, int first,
                                                        int count, unsigned char* trailing,
                                                        unsigned char* data) {
  return read_blocks(port, fixed_command("Tarn_15693ReadSafeBit"), {addressed, uid}, first, count,
                     data, trailing);
}

extern "C" TARN_API int TARN_CALL Tarn_15693WriteDSFID(TARN_HANDLE port, int addressed,
                                                       const unsigned char* uid, int dsfid) {
  return plain(port, fixed_command("Tarn_15693WriteDSFID"), {addressed, uid}, {low_byte(dsfid)});
}

extern "C" TARN_API int TARN_CALL Tarn_15693WriteAFI(TARN_HANDLE port, int addressed,
                                                     const unsigned char* uid, int afi) {
  return plain(port, fixed_command("Tarn_15693WriteAFI"), {addressed, uid}, {low_byte(afi)});
}

extern "C" TARN_API int TARN_CALL Tarn_15693LockBlock(TARN_HANDLE port, int addressed,
                                                      const unsigned char* uid, int block) {
  return plain(port, fixed_command("Tarn_15693LockBlock"), {addressed, uid}, {low_byte(block)});
}

extern "C" TARN_API int TARN_CALL Tarn_15693LockAFI(TARN_HANDLE port, int addressed,
                                                    const unsigned char* uid) {
  return plain(port, fixed_command("Tarn_15693LockAFI"), {addressed, uid});
}

extern "C" TARN_API int TARN_CALL Tarn_15693LockDSFID(TARN_HANDLE port, int addressed,
                                                      const unsigned char* uid) {
  return plain(port, fixed_command("Tarn_15693LockDSFID"), {addressed, uid});
}
