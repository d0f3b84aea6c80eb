// Contact CPU card ("9"), SIM/SAM sockets (":") and contactless CPU card ("G"): resets, power,
// socket selection and APDU exchanges. The library adds no card protocol of its own: whatever
// the card answers, status words included, goes to the caller unchanged.
#include <algorithm>
#include <optional>
#include <vector>

#include "Tarn_DLL.h"
#include "arguments.h"
#include "catalogue_command.h"
#include "cpu_card.h"
#include "export_alias.h"
#include "time/clock.h"

namespace tarn {
namespace {

using catalogue::fixed_command;
using catalogue::FixedCommand;
using catalogue::largest;

// Each command is looked up at compile time by its export name, so the reset and exchange helpers
// below can be shared between the contact card and the SIM/SAM sockets.
constexpr FixedCommand kColdReset = fixed_command("Tarn_CpuCardColdReset");
constexpr FixedCommand kWarmReset = fixed_command("Tarn_CpuCardWarmReset");
constexpr FixedCommand kT0 = fixed_command("Tarn_CPUT0APDU");
constexpr FixedCommand kT1 = fixed_command("Tarn_CPUT1APDU");
constexpr FixedCommand kSocketColdReset = fixed_command("Tarn_SimColdReset");
constexpr FixedCommand kSocketWarmReset = fixed_command("Tarn_SimWarmReset");
constexpr FixedCommand kSocketT0 = fixed_command("Tarn_SimT0APDU");
constexpr FixedCommand kSocketT1 = fixed_command("Tarn_SimT1APDU");
constexpr FixedCommand kTypeAPowerOn = fixed_command("Tarn_CPUTypeACardPowerOn");
constexpr FixedCommand kContactlessApdu = fixed_command("Tarn_CPUTypeBAPDU");

constexpr std::size_t kRequestFrame = 300;  // the request buffer of an APDU exchange
// Counted as 1+2+1+1+2+1+1 = 9 bytes, with the APDU length taking 2 bytes as apdu_request writes
// it. The remaining 291 bytes are for the APDU itself.
constexpr std::size_t kFrameBytes = 9;      // STX, length, CM, PM, APDU length, ETX, BCC
constexpr std::size_t kMaxApdu = kRequestFrame - kFrameBytes;                 // 291
constexpr std::size_t kMaxContactlessApdu = kRequestFrame - kFrameBytes - 1;  // 290, option byte
// The catalogue's largest T0 response is also the bound for the T1 and socket exchanges, which
// reuse this value.
constexpr std::size_t kMaxResponse = largest("Tarn_CPUT0APDU", "response");
constexpr std::size_t kMaxContactlessResponse = largest("Tarn_CPUTypeBAPDU", "response");
constexpr unsigned kColdResetPause = 50;

// The protocol character and the ATR bytes, as a view into the reply's data rather than a copy.
struct Atr {
  std::uint8_t protocol;
  std::span<const std::uint8_t> bytes;
};

// Reset reply data: count N, protocol character, N - 1 ATR bytes. A count of 0 or one that
// reaches past the received data is no answer to reset.
std::optional<Atr> parse_atr(const Reply& reply) {
  // Worked example: data {3, p, a, b} gives n = 3. Since 3 + 1 <= 4, the protocol is p and the ATR
  // is {a, b}. A count of 4 on the same data is refused. A count of 0 is refused because n - 1
  // would wrap around.
  const auto data = reply.data();
  const std::size_t n = reply.data_at(0);
  if (n == 0 || n + 1 > data.size()) return std::nullopt;
  return Atr{data[1], data.subspan(2, n - 1)};
}

// Length is unsigned char for the contact card and int for the sockets; the ATR size is cast to
// whichever one the caller passes.
template <class Length>
int reset(void* port, const Command& command, unsigned char* protocol, unsigned char* atr,
          Length* atr_length) {
  // The reply is parsed before anything is written, so a malformed ATR leaves protocol, atr and
  // atr_length untouched.
  return run_command(port, command, {protocol, atr, atr_length}, [=](const Reply& reply) {
    const auto parsed = parse_atr(reply);
    if (!parsed) return TARN_E_REPLY;
    *protocol = parsed->protocol;
    std::copy(parsed->bytes.begin(), parsed->bytes.end(), atr);
    *atr_length = static_cast<Length>(parsed->bytes.size());
    return TARN_OK;
  });
}

template <class Length>
int warm_reset(void* port, const FixedCommand& c, int parameter, unsigned char* protocol,
               unsigned char* atr, Length* atr_length) {
  // Only '0', '1' or '2' go out as the command's one data byte. For example, parameter 0x131 has
  // low byte 0x31, which is '1'. Any other value is refused before the port is used.
  const std::uint8_t character = low_byte(parameter);
  if (character < '0' || character > '2') return TARN_E_REPLY;
  const std::uint8_t data[] = {character};
  return reset(port, command(c, data), protocol, atr, atr_length);
}

// The request data of an APDU exchange: [option byte], length (2 bytes, high first), APDU.
// Empty when the APDU does not fit the request frame.
std::optional<std::vector<std::uint8_t>> apdu_request(std::optional<std::uint8_t> option,
                                                      int length, const unsigned char* apdu) {
  // The contactless form spends one byte of the frame on the option, which is why its limit is one
  // lower.
  const std::size_t most = option ? kMaxContactlessApdu : kMaxApdu;
  // A negative length, one over the limit, or a positive length with a null APDU gives no request.
  // A zero length with a null APDU is accepted and sends only the length bytes.
  if (length < 0 || static_cast<std::size_t>(length) > most || (length > 0 && !apdu))
    return std::nullopt;
  std::vector<std::uint8_t> data;
  if (option) data.push_back(*option);
  // Worked example: a 5-byte contact APDU becomes {0x00, 0x05, APDU...}, 7 bytes in all. With
  // option 0 it becomes {0x00, 0x00, 0x05, ...}.
  data.push_back(static_cast<std::uint8_t>(length >> 8));
  data.push_back(static_cast<std::uint8_t>(length));
  data.insert(data.end(), apdu, apdu + length);
  return data;
}

// Contact and socket exchange: reply data is the response length r (2 bytes) and r bytes.
int contact_apdu(void* port, const FixedCommand& c, int length, const unsigned char* apdu,
                 std::span<std::uint8_t> response, int* response_length) {
  // Output pointers are checked before the request is built, so a bad buffer is refused without
  // touching the port.
  if (const int refused = check_arguments(port, {response.data(), response_length})) return refused;
  const auto request = apdu_request(std::nullopt, length, apdu);
  if (!request) return TARN_E_ARGUMENT;
  return run_command(port, command(c, *request), [=](const Reply& reply) {
    const auto data = reply.data();
    // Worked example: reply data {0x00, 0x02, 0x90, 0x00} gives r = 2, so the two status bytes are
    // copied and response_length becomes 2.
    const std::size_t r = static_cast<std::size_t>(reply.data_at(0)) << 8 | reply.data_at(1);
    // The response is refused if r claims more bytes than followed the length field, or more than
    // the caller's span holds.
    if (data.size() < 2 || r > data.size() - 2 || r > response.size()) return TARN_E_REPLY;
    *response_length = static_cast<int>(r);
    std::copy_n(data.begin() + 2, r, response.begin());
    return TARN_OK;
  });
}

// Contactless exchange: reply data is one leading byte, then the response up to ETX.
int contactless_apdu(void* port, int option, int length, const unsigned char* apdu,
                     unsigned char* leading, std::span<std::uint8_t> response,
                     int* response_length) {
  if (const int refused = check_arguments(port, {leading, response.data(), response_length}))
    return refused;
  const auto request = apdu_request(low_byte(option), length, apdu);
  if (!request) return TARN_E_ARGUMENT;
  return run_command(port, command(kContactlessApdu, *request), [=](const Reply& reply) {
    const auto data = reply.data();
    // One byte is kept for `leading`; everything after it must fit the response span. For example,
    // 3 data bytes give a response length of 2.
    if (data.empty() || data.size() - 1 > response.size()) return TARN_E_REPLY;
    *leading = data[0];
    *response_length = static_cast<int>(data.size() - 1);
    std::copy(data.begin() + 1, data.end(), response.begin());
    return TARN_OK;
  });
}

// The default check for power_on_data, used where no reply shape is enforced.
bool any_data(std::span<const std::uint8_t>) {
  return true;
}

// A Type A chip answers with its ATS, whose first byte (TL) counts the ATS itself. A reply
// without one, or whose TL reaches past the bytes that arrived, is refused: a caller that reads
// TL bytes would otherwise read bytes the card never sent.
bool whole_ats(std::span<const std::uint8_t> data) {
  // Worked example: data {5, ...} of size 5 passes, because TL equals the received size. The same
  // TL with only 4 bytes received is refused.
  return !data.empty() && data[0] <= data.size();
}

// The whole reply data, and optionally its length, when `consistent` accepts the data.
template <class Length>
int power_on_data(void* port, const Command& command, unsigned char* out, Length* length,
                  bool (*consistent)(std::span<const std::uint8_t>) = any_data) {
  // All reply data is copied to `out`. The length is written only when the caller supplied
  // somewhere to put it.
  return run_command(port, command, {out}, [=](const Reply& reply) {
    const auto data = reply.data();
    if (!consistent(data)) return TARN_E_REPLY;
    std::copy(data.begin(), data.end(), out);
    if (length) *length = static_cast<Length>(data.size());
    return TARN_OK;
  });
}

// The 50 ms wait follows only a successful reset; failures return at once.
int pause_after(int result) {
  if (result == TARN_OK) platform::sleep_ms(kColdResetPause);
  return result;
}

// A null buffer stays null (and is refused).
std::span<std::uint8_t> out_span(unsigned char* out, std::size_t size) {
  // A null buffer becomes an empty span, so check_arguments still sees a null pointer instead of a
  // null pointer paired with a nonzero size.
  return {out, out ? size : 0};
}

}  // namespace

int CpuCardColdResetData(void* port, unsigned char* data, unsigned char* length) {
  // Unlike Tarn_CpuCardColdReset, this hands back the raw reply (count, protocol character, ATR)
  // without parsing it.
  return pause_after(power_on_data(port, command(kColdReset), data, length));
}

int CPUT0APDUEx(void* port, int, int length, const unsigned char* apdu, unsigned char*,
                unsigned char* response, int* response_length) {
  return contact_apdu(port, kT0, length, apdu, out_span(response, kMaxResponse), response_length);
}

int CPUTypeACardPowerOnEx(void* port, unsigned char* data, int* length) {
  return power_on_data(port, command(kTypeAPowerOn), data, length, whole_ats);
}

int exchange_apdu(void* port, CardChannel channel, std::span<const std::uint8_t> apdu,
                  std::span<std::uint8_t> response, std::size_t& length) {
  // Clamping keeps the int cast in range for any span size. Anything over the frame's APDU limit
  // is still refused inside apdu_request.
  const int n = static_cast<int>(std::min(apdu.size(), kRequestFrame));
  int received = 0;
  int result = TARN_OK;
  if (channel == CardChannel::Contactless) {
    unsigned char leading = 0;
    // Option 0 is always sent, and the contactless leading byte is dropped, so all three channels
    // return only the response bytes.
    result = contactless_apdu(port, 0, n, apdu.data(), &leading, response, &received);
  } else {
    const FixedCommand& c = channel == CardChannel::ContactT0 ? kT0 : kT1;
    result = contact_apdu(port, c, n, apdu.data(), response, &received);
  }
  // `length` is left unchanged on any failure.
  if (result == TARN_OK) length = static_cast<std::size_t>(received);
  return result;
}

}  // namespace tarn

using namespace tarn;

// ---- Contact CPU card ----

extern "C" TARN_API int TARN_CALL Tarn_CpuCardColdReset(TARN_HANDLE port, unsigned char* protocol,
                                                        unsigned char* atr,
                                                        unsigned char* atr_length) {
  // The pause applies to the contact cold reset only; the socket cold reset below returns without
  // waiting.
  return pause_after(reset(port, command(kColdReset), protocol, atr, atr_length));
}

extern "C" TARN_API int TARN_CALL Tarn_CpuCardWarmReset(TARN_HANDLE port, int parameter,
                                                        unsigned char* protocol, unsigned char* atr,
                                                        unsigned char* atr_length) {
  return warm_reset(port, kWarmReset, parameter, protocol, atr, atr_length);
}

extern "C" TARN_API int TARN_CALL Tarn_CpuCardPowerOff(TARN_HANDLE port) {
  return run_command(port, command(fixed_command("Tarn_CpuCardPowerOff")));
}

extern "C" TARN_API int TARN_CALL Tarn_CPUT0APDU(TARN_HANDLE port, int length,
                                                 const unsigned char* apdu, unsigned char* response,
                                                 int* response_length) {
  return contact_apdu(port, kT0, length, apdu, out_span(response, kMaxResponse), response_length);
}

extern "C" TARN_API int TARN_CALL Tarn_CPUT1APDU(TARN_HANDLE port, int length,
                                                 const unsigned char* apdu, unsigned char* response,
                                                 int* response_length) {
  return contact_apdu(port, kT1, length, apdu, out_span(response, kMaxResponse), response_length);
}

// ---- SIM/SAM sockets ----

// Socket numbers 0 to 7 go out as the characters "0" to "7"; any other byte as it is.
extern "C" TARN_API int TARN_CALL Tarn_SimSelect(TARN_HANDLE port, int socket) {
  const std::uint8_t number = low_byte(socket);
  // Worked example: socket 3 is sent as '3'. Socket 9 is sent as the raw byte 9. 0x130 has low
  // byte 0x30, which is over 7 and so goes out unchanged as '0'.
  const std::uint8_t data[] = {static_cast<std::uint8_t>(number <= 7 ? number + '0' : number)};
  return run_command(port, command(fixed_command("Tarn_SimSelect"), data));
}

extern "C" TARN_API int TARN_CALL Tarn_SimColdReset(TARN_HANDLE port, unsigned char* protocol,
                                                    unsigned char* atr, int* atr_length) {
  // The same reset path as the contact card, but the ATR length is written as an int and there is
  // no pause afterwards.
  return reset(port, command(kSocketColdReset), protocol, atr, atr_length);
}

extern "C" TARN_API int TARN_CALL Tarn_SimWarmReset(TARN_HANDLE port, int parameter,
                                                    unsigned char* protocol, unsigned char* atr,
                                                    int* atr_length) {
  return warm_reset(port, kSocketWarmReset, parameter, protocol, atr, atr_length);
}

extern "C" TARN_API int TARN_CALL Tarn_SimCardPowerOff(TARN_HANDLE port) {
  return run_command(port, command(fixed_command("Tarn_SimCardPowerOff")));
}

extern "C" TARN_API int TARN_CALL Tarn_SimT0APDU(TARN_HANDLE port, int length,
                                                 const unsigned char* apdu, unsigned char* response,
                                                 int* response_length) {
  return contact_apdu(port, kSocketT0, length, apdu, out_span(response, kMaxResponse),
                      response_length);
}

extern "C" TARN_API int TARN_CALL Tarn_SimT1APDU(TARN_HANDLE port, int length,
                                                 const unsigned char* apdu, unsigned char* response,
                                                 int* response_length) {
  return contact_apdu(port, kSocketT1, length, apdu, out_span(response, kMaxResponse),
                      response_length);
}

// ---- Contactless CPU card ----

extern "C" TARN_API int TARN_CALL Tarn_CPUTypeACardPowerOn(TARN_HANDLE port, unsigned char* data) {
  // The null int* fixes Length as int and skips the length write. The ATS check still applies.
  return power_on_data(port, command(kTypeAPowerOn), data, static_cast<int*>(nullptr), whole_ats);
}

extern "C" TARN_API int TARN_CALL Tarn_CPUTypeBCardPowerOn(TARN_HANDLE port, unsigned char* data) {
  // No consistency check is applied here, so any reply data is copied to `data` as it arrived.
  return power_on_data(port, command(fixed_command("Tarn_CPUTypeBCardPowerOn")), data,
                       static_cast<int*>(nullptr));
}

extern "C" TARN_API int TARN_CALL Tarn_CPUTypeBAPDU(TARN_HANDLE port, int option, int length,
                                                    const unsigned char* apdu,
                                                    unsigned char* leading, unsigned char* response,
                                                    int* response_length) {
  return contactless_apdu(port, option, length, apdu, leading,
                          out_span(response, kMaxContactlessResponse), response_length);
}
// The same function under a second name. 28 is seven 4-byte arguments, matching the decorated
// symbol on 32-bit Windows.
extern "C" TARN_API int TARN_CALL Tarn_CPUTypeAAPDU(TARN_HANDLE port, int option, int length,
                                                    const unsigned char* apdu,
                                                    unsigned char* leading, unsigned char* response,
                                                    int* response_length)
    TARN_ALIAS_OF(Tarn_CPUTypeBAPDU, 28);

// ---- Compatibility entry points ----

extern "C" TARN_API int TARN_CALL Tarn_CPUCardPowerOn(TARN_HANDLE port, unsigned char* data) {
  // Forwards to the Type A power-on, including its ATS check.
  return Tarn_CPUTypeACardPowerOn(port, data);
}

extern "C" TARN_API int TARN_CALL Tarn_CPUAPDU(TARN_HANDLE port, int option, int length,
                                               const unsigned char* apdu, unsigned char* leading,
                                               unsigned char* response, int* response_length) {
  // Forwards unchanged to the Type B exchange, whose response bound is the catalogue's contactless
  // one.
  return Tarn_CPUTypeBAPDU(port, option, length, apdu, leading, response, response_length);
}
