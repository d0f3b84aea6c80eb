// The reader's own commands: reset, position and sensors, card entry and moves, auto-tests,
// contact power, LEDs, magnetic stripe, barcode, identity-card number, machine identity and the
// serial number read through it, counters, external I/O.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "Tarn_DLL.h"
#include "arguments.h"
#include "catalogue_command.h"
#include "exchange.h"
#include "export_alias.h"
#include "frame.h"
#include "port_table.h"

namespace tarn {
namespace {

using catalogue::caller_pm_command;
using catalogue::fixed_command;
using catalogue::largest;

constexpr char kVersion[] = "TarnDLL_V 20160606";
// The catalogue's largest version size matches the string including its terminating zero, so the
// copy in Tarn_GetSysVerion fills exactly that size.
static_assert(sizeof kVersion == largest("Tarn_GetSysVerion", "version"));
// Largest number of identity bytes a reply may announce; Tarn_GetMachineIDNum refuses more.
constexpr std::size_t kMaxMachineId = largest("Tarn_GetMachineIDNum", "out");
// Largest identity length accepted by Tarn_SetMachineIDNum; the request array holds this plus the
// length byte.
constexpr std::size_t kMaxMachineIdRequest = 92;
// How long Tarn_Eot waits for one byte to be queued, passed to wait_queued.
constexpr long kEotWait = 1500;
constexpr catalogue::FixedCommand kIdNumber = catalogue::fixed_command("Tarn_GetIdCardNo");
// The identity-card number arrives as 4 bytes, most significant first.
constexpr std::size_t kIdBytes = 4;

// Copies the first `n` reply data bytes to `out`.
int copy_data(const Reply& reply, unsigned char* out, std::size_t n) {
  // Copies exactly n bytes with no check against the reply's length.
  for (std::size_t k = 0; k < n; ++k) out[k] = reply.data_at(k);
  return TARN_OK;
}

int one_byte(void* port, const catalogue::FixedCommand& c, unsigned char* out) {
  return run_command(port, command(c), {out},
                     [out](const Reply& r) { return copy_data(r, out, 1); });
}

// Stripe data with its count; the decoded read also wants ETX in its place and marks empty tracks.
int read_stripe(void* port, const Command& command, int* count, unsigned char* out) {
  // Only the decoded read is built with the short header wait, so the wait doubles as the marker
  // for decoding.
  const bool decoded = command.wait == HeaderWait::Short;
  return run_command(port, command, {count, out}, [=](const Reply& r) {
    // In the decoded read the byte at text length plus 3 must be ETX. Otherwise the call fails
    // with TARN_E_NO_ETX, and count and out are left untouched.
    if (decoded && r.at(r.text_length() + 3) != kEtx) return TARN_E_NO_ETX;
    const auto data = r.data();
    *count = static_cast<int>(data.size());
    std::copy(data.begin(), data.end(), out);
    // Checks the pairs at 0–1, 2–3 and 4–5; a pair 0x60 0x00 becomes 0x65 0x00. This happens only
    // in the decoded read.
    for (std::size_t k = 0; decoded && k <= 4; k += 2)
      if (out[k] == 0x60 && out[k + 1] == 0x00) out[k] = 0x65;
    return TARN_OK;
  });
}

}  // namespace
}  // namespace tarn

using namespace tarn;

extern "C" TARN_API int TARN_CALL Tarn_Reset(TARN_HANDLE port, int pm, unsigned char* out) {
  // The caller's PM byte goes into the reset command, and out receives the reply data.
  return run_command(port, command(caller_pm_command("Tarn_Reset"), low_byte(pm)), {out},
                     [out](const Reply& r) {
                       // The first 4 bytes are zeroed first, so a shorter reply leaves zeros after
                       // its data; a longer reply is copied in full.
                       std::fill_n(out, 4, 0);
                       return copy_data(r, out, r.data().size());
                     });
}

extern "C" TARN_API int TARN_CALL Tarn_CheckCardPosition(TARN_HANDLE port, unsigned char* status) {
  return one_byte(port, fixed_command("Tarn_CheckCardPosition"), status);
}

extern "C" TARN_API int TARN_CALL Tarn_CheckSensorStates(TARN_HANDLE port, unsigned char* states) {
  return run_command(port, command(fixed_command("Tarn_CheckSensorStates")), {states},
                     [states](const Reply& r) {
                       // The number of state bytes comes from the catalogue's largest size, not
                       // from the reply.
                       return copy_data(r, states, largest("Tarn_CheckSensorStates", "states"));
                     });
}

extern "C" TARN_API int TARN_CALL Tarn_CheckSensorVoltage(TARN_HANDLE port,
                                                          unsigned char* voltages) {
  return run_command(port, command(fixed_command("Tarn_CheckSensorVoltage")), {voltages},
                     [voltages](const Reply& r) {
                       return copy_data(r, voltages,
                                        largest("Tarn_CheckSensorVoltage", "voltages"));
                     });
}

extern "C" TARN_API int TARN_CALL Tarn_EnterCard(TARN_HANDLE port, int pm, unsigned int wait_ms) {
  // Card entry with a wait goes through run_card_entry, not a single run_command.
  return run_card_entry(port, low_byte(pm), wait_ms);
}

extern "C" TARN_API int TARN_CALL Tarn_EnterCardUntime(TARN_HANDLE port, int pm) {
  return run_command(port, command(caller_pm_command("Tarn_EnterCardUntime"), low_byte(pm)));
}

extern "C" TARN_API int TARN_CALL Tarn_MoveCard(TARN_HANDLE port, int pm) {
  return run_command(port, command(caller_pm_command("Tarn_MoveCard"), low_byte(pm)));
}

extern "C" TARN_API int TARN_CALL Tarn_AutoTestICCard(TARN_HANDLE port, unsigned char* result) {
  return one_byte(port, fixed_command("Tarn_AutoTestICCard"), result);
}

extern "C" TARN_API int TARN_CALL Tarn_AutoTestRFIDCard(TARN_HANDLE port, unsigned char* result) {
  return one_byte(port, fixed_command("Tarn_AutoTestRFIDCard"), result);
}

extern "C" TARN_API int TARN_CALL Tarn_PowerOn(TARN_HANDLE port) {
  return run_command(port, command(fixed_command("Tarn_PowerOn")));
}
// Second export name for Tarn_PowerOn through TARN_ALIAS_OF.
extern "C" TARN_API int TARN_CALL Tarn_IcCardPowerOn(TARN_HANDLE port)
    TARN_ALIAS_OF(Tarn_PowerOn, 4);

extern "C" TARN_API int TARN_CALL Tarn_PowerOff(TARN_HANDLE port) {
  return run_command(port, command(fixed_command("Tarn_PowerOff")));
}
extern "C" TARN_API int TARN_CALL Tarn_IcCardPowerOff(TARN_HANDLE port)
    TARN_ALIAS_OF(Tarn_PowerOff, 4);

extern "C" TARN_API int TARN_CALL Tarn_Led1Control(TARN_HANDLE port, int pm) {
  return run_command(port, command(caller_pm_command("Tarn_Led1Control"), low_byte(pm)));
}

extern "C" TARN_API int TARN_CALL Tarn_Led2Control(TARN_HANDLE port, int pm) {
  return run_command(port, command(caller_pm_command("Tarn_Led2Control"), low_byte(pm)));
}

extern "C" TARN_API int TARN_CALL Tarn_SetLedFlickerRate(TARN_HANDLE port, int led_cm, int rate) {
  const std::array<std::uint8_t, 1> data{low_byte(rate)};
  // led_cm is sent as the CM byte and rate as the single data byte.
  return run_command(port, command(catalogue::caller_cm_command("Tarn_SetLedFlickerRate"),
                                   low_byte(led_cm), data));
}

extern "C" TARN_API int TARN_CALL Tarn_ReadMagcardDecode(TARN_HANDLE port, int pm, int* count,
                                                         unsigned char* out) {
  return read_stripe(
      port,
      command(caller_pm_command("Tarn_ReadMagcardDecode"), low_byte(pm), {}, HeaderWait::Short),
      count, out);
}

extern "C" TARN_API int TARN_CALL Tarn_ReadMagcardUNDecode(TARN_HANDLE port, int pm, int* count,
                                                           unsigned char* out) {
  // The default wait leaves decoded false, so the stripe data is handed over without the ETX check
  // or the 0x60 change.
  return read_stripe(port, command(caller_pm_command("Tarn_ReadMagcardUNDecode"), low_byte(pm)),
                     count, out);
}

extern "C" TARN_API int TARN_CALL Tarn_ClearMagCardData(TARN_HANDLE port) {
  return run_command(port, command(fixed_command("Tarn_ClearMagCardData")));
}

// Hands over L + 5 bytes from reply data byte 0: the data, ETX, BCC and then zeros. Bytes past
// the 30-byte reply buffer are zeros as well (the buffer holds replies up to L = 25).
extern "C" TARN_API int TARN_CALL Tarn_ReadBarcode(TARN_HANDLE port, unsigned char* out) {
  return run_command(port, command(fixed_command("Tarn_ReadBarcode")), {out},
                     [out](const Reply& r) { return copy_data(r, out, r.text_length() + 5); });
}

// A reply announcing more identity bytes than a consistent reply carries is refused.
extern "C" TARN_API int TARN_CALL Tarn_GetMachineIDNum(TARN_HANDLE port, unsigned char* length,
                                                       unsigned char* out) {
  return run_command(port, command(fixed_command("Tarn_GetMachineIDNum")), {length, out},
                     [=](const Reply& r) {
                       // The first data byte announces how many identity bytes follow.
                       const std::uint8_t n = r.data_at(0);
                       // On refusal, length and out are left untouched.
                       if (n > kMaxMachineId) return TARN_E_REPLY;
                       *length = n;
                       for (std::size_t k = 0; k < n; ++k) out[k] = r.data_at(1 + k);
                       return TARN_OK;
                     });
}

extern "C" TARN_API int TARN_CALL Tarn_SetMachineIDNum(TARN_HANDLE port, int length,
                                                       const unsigned char* data) {
  if (!port) return TARN_E_NOPORT;
  // Only the low byte of length is used before the check against 92.
  const std::uint8_t n = low_byte(length);
  if (n > kMaxMachineIdRequest || (n > 0 && !data)) return TARN_E_ARGUMENT;
  // The request is the length byte followed by the data. Only n + 1 bytes are sent, so n = 0 sends
  // just the zero length byte.
  std::array<std::uint8_t, kMaxMachineIdRequest + 1> request{n};
  if (n > 0) std::memcpy(request.data() + 1, data, n);
  return run_command(
      port, command(fixed_command("Tarn_SetMachineIDNum"), std::span(request).first(n + 1u)));
}

extern "C" TARN_API int TARN_CALL Tarn_ReadRetainCount(TARN_HANDLE port, int* count) {
  return run_command(
      port, command(fixed_command("Tarn_ReadRetainCount")), {count}, [count](const Reply& r) {
        *count = (r.data_at(0) - 0x30) * 100 + (r.data_at(1) - 0x30) * 10 + (r.data_at(2) - 0x30);
        return TARN_OK;
      });
}

extern "C" TARN_API int TARN_CALL Tarn_ClearRetainCount(TARN_HANDLE port) {
  return run_command(port, command(fixed_command("Tarn_ClearRetainCount")));
}

extern "C" TARN_API int TARN_CALL Tarn_IccEnableExtIO(TARN_HANDLE port, int enable) {
  // Any non-zero enable sends '1', and zero sends '0'.
  const std::uint8_t pm = enable ? '1' : '0';
  return run_command(port, command(caller_pm_command("Tarn_IccEnableExtIO"), pm));
}

// The handle is not used, so the version is returned even without an open port.
extern "C" TARN_API int TARN_CALL Tarn_GetSysVerion(TARN_HANDLE, char* version) {
  if (!version) return TARN_E_ARGUMENT;
  // Copies the terminating zero as well, so version must hold sizeof kVersion bytes.
  std::memcpy(version, kVersion, sizeof kVersion);
  return TARN_OK;
}

extern "C" TARN_API int TARN_CALL Tarn_Eot(TARN_HANDLE handle) {
  if (!handle) return TARN_E_NOPORT;
  // A handle missing from the port table gives TARN_E_WRITE, the same result as a failed write.
  const PortRef port = find_port(handle);
  std::uint8_t byte = kEot;
  if (!port || port->write(&byte, 1) != 1) return TARN_E_WRITE;
  // No byte queued within the wait gives TARN_E_REPLY.
  if (!port->wait_queued(1, kEotWait)) return TARN_E_REPLY;
  if (port->read(&byte, 1) != 1) return TARN_E_READ;
  // The reader must answer with EOT itself; any other byte gives TARN_E_REPLY.
  return byte == kEot ? TARN_OK : TARN_E_REPLY;
}

// Returns TARN_OK for any non-null handle, found or not, and nothing is read back.
extern "C" TARN_API int TARN_CALL Tarn_TestCmd(TARN_HANDLE handle, int) {
  if (!handle) return TARN_E_NOPORT;
  // A fixed frame, written as it stands after the port is purged.
  static constexpr std::uint8_t kTestFrame[] = {0x02, 0x00, 0x02, 0x92, 0x92, 0x03, 0x03};
  if (const PortRef port = find_port(handle)) {
    port->purge();
    port->write(kTestFrame, sizeof kTestFrame);
  }
  return TARN_OK;
}

extern "C" TARN_API int TARN_CALL Tarn_GetIdCardNo(TARN_HANDLE port, char* text) {
  return run_command(port, command(kIdNumber), {text}, [text](const Reply& reply) {
    // A reply with fewer than 4 data bytes is refused, and text is left untouched.
    if (reply.data().size() < kIdBytes) return TARN_E_REPLY;
    const std::uint32_t v = static_cast<std::uint32_t>(reply.data_at(0)) << 24 |
                            static_cast<std::uint32_t>(reply.data_at(1)) << 16 |
                            static_cast<std::uint32_t>(reply.data_at(2)) << 8 | reply.data_at(3);
    char digits[11];
    // A 32-bit value has at most 10 decimal digits, so with zero padding text receives exactly 10
    // digits plus the terminating zero (11 bytes). Bytes 00 00 01 00 give "0000000256".
    std::snprintf(digits, sizeof digits, "%010u", static_cast<unsigned>(v));
    std::memcpy(text, digits, sizeof digits);
    return TARN_OK;
  });
}

extern "C" TARN_API int TARN_CALL Tarn_ReadSerialNumber(TARN_HANDLE port, unsigned char* out) {
  // Same exchange as Tarn_GetMachineIDNum; the announced length is read but not passed back to the
  // caller.
  unsigned char length = 0;
  return Tarn_GetMachineIDNum(port, &length, out);
}
