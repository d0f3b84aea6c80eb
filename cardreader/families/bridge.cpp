// The PBOC bridge: points the kernel's callbacks at one port and one card interface, then runs one
// kernel operation with the caller's buffers.
#include <atomic>
#include <mutex>

#include "Ferro.h"
#include "Tarn_DLL.h"
#include "arguments.h"
#include "cpu_card.h"
#include "log_file.h"

namespace tarn {
namespace {

// The port every callback talks to; each bridge export sets it.
std::atomic<void*> bridge_port{nullptr};

// The kernel's callbacks and transaction context are one for the whole process, so each bridge
// export holds this lock from setting the port to the kernel's return: operations on different
// ports run one after the other. Lock order: this lock, then the kernel's exchange lock, then the
// library lock. It is taken only on entry to an export, never while either of the others is held
// (the callbacks never call an export).
std::mutex bridge_lock;

int FERRO_CALL write_log(const char* name, int level, const char* text) {
  write_log_line(name, level, text);
  return 0;
}

int FERRO_CALL contact_power_on(unsigned char* atr, int* atr_length) {
  unsigned char length = 0;
  const int result = CpuCardColdResetData(bridge_port, atr, &length);
  if (result == TARN_OK) *atr_length = (*atr_length & ~0xFF) | length;
  return result;
}

int FERRO_CALL contact_power_off() {
  return Tarn_CpuCardPowerOff(bridge_port);
}

int FERRO_CALL contact_apdu(int reserved, int length, const unsigned char* apdu, unsigned char* aux,
                            unsigned char* response, int* response_length) {
  return CPUT0APDUEx(bridge_port, reserved, length, apdu, aux, response, response_length);
}

int FERRO_CALL contactless_power_on(unsigned char* atr, int* atr_length) {
  return CPUTypeACardPowerOnEx(bridge_port, atr, atr_length);
}

int FERRO_CALL contactless_power_off() {
  return TARN_OK;
}

int FERRO_CALL contactless_apdu(int option, int length, const unsigned char* apdu,
                                unsigned char* leading, unsigned char* response,
                                int* response_length) {
  return Tarn_CPUTypeBAPDU(bridge_port, option, length, apdu, leading, response, response_length);
}

struct CallbackSet {
  pboc_poweron_callback power_on;
  pboc_poweroff_callback power_off;
  pboc_apdu_callback apdu;
};

constexpr CallbackSet kContact{contact_power_on, contact_power_off, contact_apdu};
constexpr CallbackSet kContactless{contactless_power_on, contactless_power_off, contactless_apdu};

// Stores the port and registers the log writer, then the card set (each registration after the
// log writer's is traced through it).
void point_kernel_at(void* port, const CallbackSet& set) {
  bridge_port = port;
  pboc_setcallback("pboc_writelog", reinterpret_cast<void*>(write_log));
  pboc_setcallback("pboc_poweron", reinterpret_cast<void*>(set.power_on));
  pboc_setcallback("pboc_poweroff", reinterpret_cast<void*>(set.power_off));
  pboc_setcallback("pboc_apdu", reinterpret_cast<void*>(set.apdu));
}

// Runs one kernel operation on port with the set's callbacks, whole under the bridge lock.
template <typename Operation>
int run_on(void* port, const CallbackSet& set, Operation operation) {
  std::lock_guard guard(bridge_lock);
  point_kernel_at(port, set);
  return operation();
}

// Field 55 and the first GENERATE AC on either interface, the same buffers for both.
int field55_on(void* port, const CallbackSet& set, int type, const unsigned char* amount,
               unsigned char* pan_sequence, unsigned char* track2, int* track2_length,
               unsigned char* field55, int* field55_length) {
  if (any_null({amount, pan_sequence, track2, track2_length, field55, field55_length}))
    return TARN_E_ARGUMENT;
  return run_on(port, set, [&] {
    return pboc_get55data(type, amount, pan_sequence, track2, track2_length, field55,
                          field55_length);
  });
}

}  // namespace
}  // namespace tarn

using namespace tarn;

extern "C" TARN_API int TARN_CALL Tarn_PBOCGet55FieldData(
    TARN_HANDLE port, int type, const unsigned char* amount, unsigned char* pan_sequence,
    unsigned char* track2, int* track2_length, unsigned char* field55, int* field55_length) {
  return field55_on(port, kContact, type, amount, pan_sequence, track2, track2_length, field55,
                    field55_length);
}

extern "C" TARN_API int TARN_CALL Tarn_CPUTypeAPBOCGet55FieldData(
    TARN_HANDLE port, int type, const unsigned char* amount, unsigned char* pan_sequence,
    unsigned char* track2, int* track2_length, unsigned char* field55, int* field55_length) {
  return field55_on(port, kContactless, type, amount, pan_sequence, track2, track2_length, field55,
                    field55_length);
}

extern "C" TARN_API int TARN_CALL Tarn_ReadICCardNum(TARN_HANDLE port, int* track2_length,
                                                     unsigned char* track2) {
  if (any_null({track2_length, track2})) return TARN_E_ARGUMENT;
  return run_on(port, kContact, [&] { return pboc_readiccardNum(track2_length, track2); });
}

extern "C" TARN_API int TARN_CALL Tarn_CPUTypeAReadICCardNum(TARN_HANDLE port, int* track2_length,
                                                             unsigned char* track2) {
  if (any_null({track2_length, track2})) return TARN_E_ARGUMENT;
  return run_on(port, kContactless, [&] { return pboc_readiccardNum(track2_length, track2); });
}

extern "C" TARN_API int TARN_CALL Tarn_GetTradeRecord(TARN_HANDLE port, char* records) {
  if (!records) return TARN_E_ARGUMENT;
  return run_on(port, kContact, [&] { return pboc_gettraderecord(records); });
}

extern "C" TARN_API int TARN_CALL Tarn_ElectronicBalance(TARN_HANDLE port, unsigned char* balance) {
  if (!balance) return TARN_E_ARGUMENT;
  return run_on(port, kContact, [&] { return pboc_electronicbalance(balance); });
}
