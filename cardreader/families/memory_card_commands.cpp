// The memory-card families (AT24Cxx, AT45DB041, AT88SC102, AT88SC1604, AT88SC1608, SLE4442,
// SLE4428): each export names its row of the memory-card table and hands over its arguments.
#include <array>
#include <initializer_list>
#include <vector>

#include "Tarn_DLL.h"
#include "catalogue_command.h"
#include "cpu_card.h"
#include "exchange.h"
#include "memory_card_table.h"
#include "reply_copy.h"

namespace tarn::memory {
namespace {

// A write's length field is built in one byte: CM, PM and the request data together stay
// within 255 bytes, or the write is refused.
constexpr std::size_t kOneByteLength = 255;
// The command's CM and PM bytes count toward the one-byte length together with the request data,
// so the Data check adds these two before it compares against 255.
constexpr std::size_t kCmAndPm = 2;
// A Word field goes out as two bytes, so a negative value or one above 0xFFFF is refused and never
// cut down to fit.
constexpr int kMaxWord = 0xFFFF;
// A Count field is a single request byte. Its value also sets how many data bytes a later Data
// field takes and, for Counted copies, how many reply bytes reach the caller.
constexpr int kMaxCount = 0xFF;

// One export's arguments, in the shape the table's fields read from. A field's arg picks an entry
// of ints by its position, so each export must list its integers in the order its row expects.
struct Arguments {
  // The braced list given at the call lives until the end of that call's full expression, which
  // covers all of run, so it must not be kept beyond the call.
  std::initializer_list<int> ints;       // integer arguments in the export's order
  // Key fields read field.size bytes from here and Data fields read n bytes. This may stay null
  // for operations that read no bytes, because append accepts a null pointer when the count is
  // zero.
  const unsigned char* bytes = nullptr;  // key, password or data
  // Destination for the reply data. It must be set whenever the operation's copy size works out
  // above zero.
  unsigned char* out = nullptr;
};

// A zero count succeeds without touching the pointer, so a null pointer is refused only when bytes
// are actually needed.
bool append(std::vector<std::uint8_t>& request, const unsigned char* bytes, std::size_t n) {
  if (n == 0) return true;
  if (!bytes) return false;
  request.insert(request.end(), bytes, bytes + n);
  return true;
}

// Appends one table field to the request. n carries the Count value forward to a Data field later
// in the same build, so a Data field that comes before any Count sees n as 0 and adds no bytes.
bool add_field(const Field& field, const Arguments& a, std::vector<std::uint8_t>& request, int& n) {
  const bool numbered =
      field.kind == Field::Byte || field.kind == Field::Word || field.kind == Field::Count;
  // Only the numbered kinds index ints, so End, Key and Data fields work even when the export
  // passes an empty list.
  const int value = numbered ? a.ints.begin()[field.arg] : 0;
  switch (field.kind) {
    case Field::End:
      return true;
    case Field::Byte:
      // Unlike Word and Count, a Byte field has no range check; whatever low_byte gives is sent.
      request.push_back(low_byte(value));
      return true;
    case Field::Word:
      if (value < 0 || value > kMaxWord) return false;
      // High byte first: a value of 0x0123 goes out as 0x01 followed by 0x23.
      request.push_back(static_cast<std::uint8_t>(value >> 8));
      request.push_back(low_byte(value));
      return true;
    case Field::Count:
      if (value < 0 || value > kMaxCount) return false;
      // Kept so that a later Data field and, for Counted copies, run's copy size both use this
      // value.
      n = value;
      request.push_back(low_byte(value));
      return true;
    case Field::Key:
      // The number of key bytes is fixed by the table row, not by the caller, so the caller's
      // array must hold at least field.size bytes.
      return append(request, a.bytes, field.size);
    case Field::Data:
      // Worked case: with 3 request bytes already built and n = 250, 2 + 3 + 250 = 255 passes,
      // while n = 251 gives 256 and the write is refused.
      if (kCmAndPm + request.size() + static_cast<std::size_t>(n) > kOneByteLength) return false;
      return append(request, a.bytes, static_cast<std::size_t>(n));
  }
  // Reached only for a kind outside the listed cases, which counts as a refusal.
  return false;
}

// Builds the request data; false when an argument does not fit the request (nothing is sent).
bool build_request(const Operation& op, const Arguments& a, std::vector<std::uint8_t>& request,
                   int& n) {
  // Stops at the first field that does not fit. The partly built request is then dropped, because
  // run returns before anything is sent.
  for (const Field& field : op.fields)
    if (!add_field(field, a, request, n)) return false;
  return true;
}

// Shared by every export in this file. It checks the port, builds the request from the operation's
// table row, works out how many reply bytes to copy, and then runs the command once.
int run(void* port, Op id, const Arguments& a) {
  if (!port) return TARN_E_NOPORT;
  // The table row supplies the command, the list of request fields and the copy rule for the
  // reply.
  const Operation& op = operation(id);
  std::vector<std::uint8_t> request;
  int n = 0;
  if (!build_request(op, a, request, n)) return TARN_E_ARGUMENT;
  // A Counted copy uses the caller's Count argument, so a count of 32 copies 32 bytes. Any other
  // copy kind uses the fixed size from the row.
  const std::size_t copy =
      op.copy.kind == Copy::Counted ? static_cast<std::size_t>(n) : op.copy.size;
  // A zero-size copy lets write and reset exports pass a null out; any positive size needs a
  // destination.
  if (copy > 0 && !a.out) return TARN_E_ARGUMENT;
  // The handler copies copy bytes of the reply data into out and reports TARN_OK; any other result
  // comes from run_command.
  return run_command(port, command(op.command, request), [&a, copy](const Reply& reply) {
    copy_reply_data(reply, a.out, copy);
    return TARN_OK;
  });
}

// The selector's low byte, as the character '0', '1' or '2', picks one of three table rows. The
// full selector is still handed over as ints[0] for rows that place it in the request. Any other
// value is refused before any exchange.
int write_pwd_102(void* port, int selector, const unsigned char* key) {
  // The port is checked first, so a null port gives TARN_E_NOPORT even when the selector is also
  // invalid.
  if (!port) return TARN_E_NOPORT;
  switch (low_byte(selector)) {
    case '0':
      return run(port, Op::AT88SC102WriteSecurityCode, {{selector}, key});
    case '1':
      return run(port, Op::AT88SC102WriteZone1Key, {{selector}, key});
    case '2':
      return run(port, Op::AT88SC102WriteZone2Key, {{selector}, key});
    default:
      return TARN_E_ARGUMENT;
  }
}

// Reads the three fuse bytes into a local array and only then hands them out one per pointer, so
// the caller's bytes stay unchanged when the command fails.
int read_fuses(void* port, unsigned char* first, unsigned char* second, unsigned char* third) {
  if (!port) return TARN_E_NOPORT;
  // All three pointers are checked here, because run only sees the local buffer and cannot check
  // them.
  if (!first || !second || !third) return TARN_E_ARGUMENT;
  // The row for this operation copies into this 3-byte array, so its copy size has to stay within
  // 3.
  std::array<unsigned char, 3> fuses{};
  const int result = run(port, Op::AT88SC1608ReadFUSE, {{}, nullptr, fuses.data()});
  // On failure the outputs are left as they were and run's result is passed on.
  if (result != TARN_OK) return result;
  *first = fuses[0];
  *second = fuses[1];
  *third = fuses[2];
  return TARN_OK;
}

}  // namespace
}  // namespace tarn::memory

using tarn::memory::Op;
using tarn::memory::run;

// ---- AT24Cxx ----

extern "C" TARN_API int TARN_CALL Tarn_AT24CXXRead(TARN_HANDLE port, int type, int address, int n,
                                                   unsigned char* out) {
  // type, address and n become ints[0], ints[1] and ints[2], the positions the row's fields refer
  // to.
  return run(port, Op::AT24CXXRead, {{type, address, n}, nullptr, out});
}

extern "C" TARN_API int TARN_CALL Tarn_AT24CXXWrite(TARN_HANDLE port, int type, int address, int n,
                                                    const unsigned char* data) {
  // data is read only by the row's Data field, which takes n bytes, so data must hold n bytes.
  return run(port, Op::AT24CXXWrite, {{type, address, n}, data});
}

// ---- AT45DB041 ----

extern "C" TARN_API int TARN_CALL Tarn_AT45DB041Reset(TARN_HANDLE port) {
  // An empty argument set: no integers, no bytes and no reply destination.
  return run(port, Op::AT45DB041Reset, {});
}

extern "C" TARN_API int TARN_CALL Tarn_AT45DB041Read(TARN_HANDLE port, int page,
                                                     unsigned char* out) {
  // How many bytes reach out depends on the row's copy rule, as there is no count argument here.
  return run(port, Op::AT45DB041Read, {{page}, nullptr, out});
}

extern "C" TARN_API int TARN_CALL Tarn_AT45DB041Write(TARN_HANDLE port, int page,
                                                      const unsigned char* data) {
  // How many bytes are taken from data is set by the table row, since no count is passed.
  return run(port, Op::AT45DB041Write, {{page}, data});
}

// ---- AT88SC102 ----

extern "C" TARN_API int TARN_CALL Tarn_AT88SC102Reset(TARN_HANDLE port) {
  return run(port, Op::AT88SC102Reset, {});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC102VerifyPWD(TARN_HANDLE port,
                                                          const unsigned char* code) {
  // No integers are passed. The row's Key size decides how many bytes are read from code.
  return run(port, Op::AT88SC102VerifyPWD, {{}, code});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC102Read(TARN_HANDLE port, int address, int n,
                                                     unsigned char* out) {
  // n is both the request's count byte and the number of reply bytes copied when the row's copy is
  // Counted.
  return run(port, Op::AT88SC102Read, {{address, n}, nullptr, out});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC102Security1Erasure(TARN_HANDLE port, int first,
                                                                 int second) {
  // Two integers only. The row decides where each goes, and nothing is copied back.
  return run(port, Op::AT88SC102Security1Erasure, {{first, second}});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC102Security2ErasureApp1(TARN_HANDLE port,
                                                                     const unsigned char* key) {
  return run(port, Op::AT88SC102Security2ErasureApp1, {{}, key});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC102Security2ErasureApp2(TARN_HANDLE port, int leading,
                                                                     const unsigned char* key) {
  // leading becomes ints[0] for the row's numbered field. key is read through a Key field of fixed
  // size.
  return run(port, Op::AT88SC102Security2ErasureApp2, {{leading}, key});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC102Write(TARN_HANDLE port, int address, int n,
                                                      const unsigned char* data) {
  return run(port, Op::AT88SC102Write, {{address, n}, data});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC102WritePWD(TARN_HANDLE port, int selector,
                                                         const unsigned char* key) {
  // Goes through the selector switch, which picks one of three rows instead of a single one.
  return tarn::memory::write_pwd_102(port, selector, key);
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC102SetMode(TARN_HANDLE port, int mode) {
  // mode must fit whichever numbered field kind the row gives it; Word and Count fields refuse
  // values out of range.
  return run(port, Op::AT88SC102SetMode, {{mode}});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC102DisableEC2(TARN_HANDLE port) {
  return run(port, Op::AT88SC102DisableEC2, {});
}

// ---- AT88SC1604 ----

extern "C" TARN_API int TARN_CALL Tarn_AT88SC1604Reset(TARN_HANDLE port) {
  return run(port, Op::AT88SC1604Reset, {});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC1604VerifyPWD(TARN_HANDLE port, int selector,
                                                           const unsigned char* password) {
  // selector is handed over as an integer and password as Key bytes; the row's field order decides
  // their order on the wire.
  return run(port, Op::AT88SC1604VerifyPWD, {{selector}, password});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC1604Read(TARN_HANDLE port, int address, int n,
                                                      unsigned char* out) {
  return run(port, Op::AT88SC1604Read, {{address, n}, nullptr, out});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC1604Erasure(TARN_HANDLE port, int address, int n) {
  // Sends an address and a count with no data bytes; a Data field with no byte pointer would fail
  // in append for any non-zero count.
  return run(port, Op::AT88SC1604Erasure, {{address, n}});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC1604Write(TARN_HANDLE port, int address, int n,
                                                       const unsigned char* data) {
  return run(port, Op::AT88SC1604Write, {{address, n}, data});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC1604WritePWD(TARN_HANDLE port, int selector,
                                                          const unsigned char* password) {
  return run(port, Op::AT88SC1604WritePWD, {{selector}, password});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC1604Personalization(TARN_HANDLE port, int value) {
  return run(port, Op::AT88SC1604Personalization, {{value}});
}

// ---- AT88SC1608 ----

extern "C" TARN_API int TARN_CALL Tarn_AT88SC1608Reset(TARN_HANDLE port) {
  return run(port, Op::AT88SC1608Reset, {});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC1608VerifyPWD(TARN_HANDLE port, int selector,
                                                           const unsigned char* password) {
  return run(port, Op::AT88SC1608VerifyPWD, {{selector}, password});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC1608Read(TARN_HANDLE port, int zone, int address,
                                                      int n, unsigned char* out) {
  // zone, address and n fill ints[0] to ints[2] in that order.
  return run(port, Op::AT88SC1608Read, {{zone, address, n}, nullptr, out});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC1608Write(TARN_HANDLE port, int zone, int address,
                                                       int n, const unsigned char* data) {
  // A write whose request would pass 255 bytes together with CM and PM is refused before sending.
  return run(port, Op::AT88SC1608Write, {{zone, address, n}, data});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC1608ReadFUSE(TARN_HANDLE port, unsigned char* first,
                                                          unsigned char* second,
                                                          unsigned char* third) {
  // Goes through read_fuses, which turns the row's three reply bytes into three separate outputs.
  return tarn::memory::read_fuses(port, first, second, third);
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC1608WriteFUSE(TARN_HANDLE port) {
  return run(port, Op::AT88SC1608WriteFUSE, {});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC1608InitAuth(TARN_HANDLE port,
                                                          const unsigned char* value) {
  // value is read as Key bytes whose count is fixed by the row.
  return run(port, Op::AT88SC1608InitAuth, {{}, value});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC1608VerifyAuth(TARN_HANDLE port,
                                                            const unsigned char* value) {
  return run(port, Op::AT88SC1608VerifyAuth, {{}, value});
}

extern "C" TARN_API int TARN_CALL Tarn_AT88SC1608WritePWD(TARN_HANDLE port, int selector,
                                                          const unsigned char* password) {
  return run(port, Op::AT88SC1608WritePWD, {{selector}, password});
}

// ---- SLE4442 ----

extern "C" TARN_API int TARN_CALL Tarn_SLE4442Reset(TARN_HANDLE port) {
  return run(port, Op::SLE4442Reset, {});
}

extern "C" TARN_API int TARN_CALL Tarn_SLE4442VerifyPWD(TARN_HANDLE port,
                                                        const unsigned char* psc) {
  return run(port, Op::SLE4442VerifyPWD, {{}, psc});
}

extern "C" TARN_API int TARN_CALL Tarn_SLE4442Read(TARN_HANDLE port, int address, int n,
                                                   unsigned char* out) {
  // With a Counted copy, out must hold n bytes.
  return run(port, Op::SLE4442Read, {{address, n}, nullptr, out});
}

extern "C" TARN_API int TARN_CALL Tarn_SLE4442ReadProtectBit(TARN_HANDLE port, unsigned char* out) {
  // No request arguments. The row's fixed copy size sets how many bytes land in out.
  return run(port, Op::SLE4442ReadProtectBit, {{}, nullptr, out});
}

extern "C" TARN_API int TARN_CALL Tarn_SLE4442ReadSafety(TARN_HANDLE port, unsigned char* out) {
  return run(port, Op::SLE4442ReadSafety, {{}, nullptr, out});
}

extern "C" TARN_API int TARN_CALL Tarn_SLE4442Write(TARN_HANDLE port, int address, int n,
                                                    const unsigned char* data) {
  return run(port, Op::SLE4442Write, {{address, n}, data});
}

extern "C" TARN_API int TARN_CALL Tarn_SLE4442WriteProtectBit(TARN_HANDLE port, int address, int n,
                                                              const unsigned char* data) {
  // Shaped like Tarn_SLE4442Write, with address, count and data; only the table row differs.
  return run(port, Op::SLE4442WriteProtectBit, {{address, n}, data});
}

extern "C" TARN_API int TARN_CALL Tarn_SLE4442ChangePWD(TARN_HANDLE port,
                                                        const unsigned char* psc) {
  return run(port, Op::SLE4442ChangePWD, {{}, psc});
}

// ---- SLE4428 ----

extern "C" TARN_API int TARN_CALL Tarn_Sle4428Reset(TARN_HANDLE port) {
  return run(port, Op::Sle4428Reset, {});
}

extern "C" TARN_API int TARN_CALL Tarn_Sle4428VerifyPWD(TARN_HANDLE port,
                                                        const unsigned char* psc) {
  return run(port, Op::Sle4428VerifyPWD, {{}, psc});
}

extern "C" TARN_API int TARN_CALL Tarn_Sle4428Read(TARN_HANDLE port, int address, int n,
                                                   unsigned char* out) {
  // Same shape as the other counted reads: address, then count, then destination.
  return run(port, Op::Sle4428Read, {{address, n}, nullptr, out});
}

extern "C" TARN_API int TARN_CALL Tarn_Sle4428ReadProtectBit(TARN_HANDLE port, int address, int n,
                                                             unsigned char* out) {
  return run(port, Op::Sle4428ReadProtectBit, {{address, n}, nullptr, out});
}

extern "C" TARN_API int TARN_CALL Tarn_Sle4428Write(TARN_HANDLE port, int address, int n,
                                                    const unsigned char* data) {
  return run(port, Op::Sle4428Write, {{address, n}, data});
}

extern "C" TARN_API int TARN_CALL Tarn_Sle4428WriteP(TARN_HANDLE port, int address, int n,
                                                     const unsigned char* data) {
  // Same argument shape as Tarn_Sle4428Write; the table row for WriteP decides the command.
  return run(port, Op::Sle4428WriteP, {{address, n}, data});
}

extern "C" TARN_API int TARN_CALL Tarn_Sle4428ChangePWD(TARN_HANDLE port,
                                                        const unsigned char* psc) {
  return run(port, Op::Sle4428ChangePWD, {{}, psc});
}
