/*
 * Runs the card-reader library's field-55 read and the kernel's issuer-script step under one
 * process mutex. field55 records in the file-scope transaction which port and interface last read
 * successfully, and issuer_script refuses any other port. For an accepted port, issuer_script
 * points the kernel's power-on, power-off and APDU callbacks at that port with the contact or
 * contactless set. The callbacks take no context argument, so they reach the port through
 * callback_port, which is only touched while online_lock is held.
 */
#include "pboc_online.h"

#include <mutex>

#include "Ferro.h"
#include "Tarn_DLL.h"

namespace tarn_pboc {
namespace {

std::mutex online_lock;
// Under online_lock: the port the callbacks below talk to, and who made the last first
// GENERATE AC.
void* callback_port = nullptr;
// A default Owner has a null port and means no transaction; issuer_script rejects a null port, so
// a cleared transaction never matches.
struct Owner {
  void* port = nullptr;
  bool contactless = false;
} transaction;

int FERRO_CALL contact_power_on(unsigned char* atr, int* atr_length) {
  unsigned char protocol = 0, length = 0;
  // The protocol byte is not used; the one-byte length is widened into atr_length only on success,
  // leaving it untouched otherwise.
  const int result = Tarn_CpuCardColdReset(callback_port, &protocol, atr, &length);
  if (result == TARN_OK) *atr_length = length;
  return result;
}

int FERRO_CALL contact_power_off() {
  return Tarn_CpuCardPowerOff(callback_port);
}

int FERRO_CALL contact_apdu(int, int length, const unsigned char* apdu, unsigned char*,
                            unsigned char* response, int* response_length) {
  return Tarn_CPUT0APDU(callback_port, length, apdu, response, response_length);
}

// The Type A power on: the ATS, whose first byte is its length.
int FERRO_CALL contactless_power_on(unsigned char* atr, int* atr_length) {
  const int result = Tarn_CPUTypeACardPowerOn(callback_port, atr);
  // A zero length byte still reports 1, so the kernel gets at least the byte that was written; for
  // example 0x0B gives 11.
  if (result == TARN_OK) *atr_length = atr[0] ? atr[0] : 1;
  return result;
}

// The field has no power off.
int FERRO_CALL contactless_power_off() {
  return TARN_OK;
}

int FERRO_CALL contactless_apdu(int option, int length, const unsigned char* apdu,
                                unsigned char* leading, unsigned char* response,
                                int* response_length) {
  return Tarn_CPUTypeBAPDU(callback_port, option, length, apdu, leading, response, response_length);
}

// Must run under online_lock, because it writes callback_port, which the callbacks read while the
// kernel runs.
void point_callbacks_at(void* port, bool contactless) {
  callback_port = port;
  pboc_setcallback("pboc_poweron",
                   reinterpret_cast<void*>(contactless ? contactless_power_on : contact_power_on));
  pboc_setcallback("pboc_poweroff", reinterpret_cast<void*>(contactless ? contactless_power_off
                                                                        : contact_power_off));
  pboc_setcallback("pboc_apdu",
                   reinterpret_cast<void*>(contactless ? contactless_apdu : contact_apdu));
}

}  // namespace

int field55(void* port, bool contactless, int type, const unsigned char* amount,
            unsigned char* pan_sequence, unsigned char* track2, int* track2_length,
            unsigned char* field55, int* field55_length) {
  const std::lock_guard lock(online_lock);
  // Both reads take the same arguments, so the ternary picks a function pointer and one call
  // serves either interface.
  const auto get = contactless ? Tarn_CPUTypeAPBOCGet55FieldData : Tarn_PBOCGet55FieldData;
  const int result =
      get(port, type, amount, pan_sequence, track2, track2_length, field55, field55_length);
  // A failed read also clears the transaction. If port A succeeds and port B then fails,
  // issuer_script(A) gets FERRO_MISSING_DATA.
  transaction = result == FERRO_OK ? Owner{port, contactless} : Owner{};
  return result;
}

int issuer_script(void* port, const char* issuer_data_hex, unsigned char* result) {
  const std::lock_guard lock(online_lock);
  if (!port || transaction.port != port) return FERRO_MISSING_DATA;
  point_callbacks_at(port, transaction.contactless);
  const int outcome = pboc_arqcexeicscript(issuer_data_hex, result);
  // On failure the transaction is kept, so the same port can try the script again.
  if (outcome == FERRO_OK) transaction = {};  // the transaction is complete
  return outcome;
}

}  // namespace tarn_pboc
