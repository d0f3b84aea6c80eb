// A caller that knows the libraries only by their headers: it calls exports of Tarn_DLL.dll and
// Ferro.dll with from none to eight arguments through the import libraries, and has the kernel
// call back the four callbacks it registers, thousands of times each. On 32-bit Windows both sides
// clean the stack as the headers declare (__stdcall), so the stack pointer must be where it was
// after every batch; a convention that differed on one side would move it by the size of the
// arguments on each call. Exit status 0 when every batch left the stack balanced and every call
// answered as a closed port or a silent card does.
//
//   stdcall_balance [CALLS]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "Ferro.h"
#include "Tarn_DLL.h"

namespace {

// The stack pointer here (on x64 only the calls' results are checked).
__attribute__((always_inline)) inline std::uintptr_t stack_pointer() {
  std::uintptr_t sp = 0;
#if defined(__i386__)
  asm volatile("movl %%esp, %0" : "=r"(sp));
#endif
  return sp;
}

int callbacks_called = 0;

// The card: powered, but silent to every command (the kernel gives up on each application).
int FERRO_CALL card_apdu(int, int, const unsigned char*, unsigned char*, unsigned char* recv,
                         int* recv_len) {
  ++callbacks_called;
  recv[0] = 0x6A;
  recv[1] = 0x82;  // file not found
  *recv_len = 2;
  return 0;
}

int FERRO_CALL card_power_on(unsigned char* atr, int* atr_len) {
  ++callbacks_called;
  atr[0] = 0x3B;
  atr[1] = 0x00;
  *atr_len = 2;
  return 0;
}

int FERRO_CALL card_power_off() {
  ++callbacks_called;
  return 0;
}

int FERRO_CALL write_log(const char*, int, const char*) {
  ++callbacks_called;
  return 0;
}

// Runs `call` `count` times; false (and says why) when the stack moved or a result was not the
// one expected.
bool balanced(const char* what, int count, const std::function<bool()>& call) {
  const std::uintptr_t before = stack_pointer();
  bool answered = true;
  for (int i = 0; i < count; ++i) answered = call() && answered;
  const std::uintptr_t after = stack_pointer();
  std::printf("%-44s %s, stack moved by %ld bytes\n", what, answered ? "answered" : "WRONG ANSWER",
              static_cast<long>(after - before));
  return answered && after == before;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
  if (count <= 0) {
    std::fprintf(stderr, "usage: stdcall_balance [CALLS]\n");
    return 2;
  }
  void* const closed = nullptr;
  unsigned char bytes[1100] = {};
  int length = 0;
  bool ok = true;
  ok &= balanced("Tarn_CommOpen (1 argument)", count,
                 [] { return Tarn_CommOpen("\\\\.\\no-such-port") == nullptr; });
  ok &=
      balanced("Tarn_MoveCard (2 arguments)", count, [&] { return Tarn_MoveCard(closed, 2) != 0; });
  ok &= balanced("Tarn_SetLedFlickerRate (3 arguments)", count,
                 [&] { return Tarn_SetLedFlickerRate(closed, 1, 5) != 0; });
  ok &= balanced("Tarn_ReadMagcardDecode (4 arguments)", count,
                 [&] { return Tarn_ReadMagcardDecode(closed, '4', &length, bytes) != 0; });
  ok &= balanced("Tarn_PBOCGet55FieldData (8 arguments)", count, [&] {
    unsigned char amount[6] = {};
    unsigned char pan_sequence = 0;
    return Tarn_PBOCGet55FieldData(closed, 0, amount, &pan_sequence, bytes, &length, bytes + 40,
                                   &length) != 0;
  });
  ok &= balanced("pboc_gettagvalue (3 arguments)", count,
                 [] { return pboc_gettagvalue(1, 2, 3) == 0; });
  ok &= balanced("pboc_setcallback (2 arguments)", count, [] {
    return pboc_setcallback("pboc_apdu", reinterpret_cast<void*>(&card_apdu)) == 0 &&
           pboc_setcallback("pboc_poweron", reinterpret_cast<void*>(&card_power_on)) == 0 &&
           pboc_setcallback("pboc_poweroff", reinterpret_cast<void*>(&card_power_off)) == 0 &&
           pboc_setcallback("pboc_writelog", reinterpret_cast<void*>(&write_log)) == 0;
  });
  // The kernel calls back power on, the APDU exchange (every selection it tries), power off and
  // the log, and returns a failure: the card has no application.
  ok &= balanced("pboc_readiccardNum and its callbacks", count / 10,
                 [&] { return pboc_readiccardNum(&length, bytes) != FERRO_OK; });
  unsigned char amount[6] = {0, 0, 0, 0, 1, 0};
  unsigned char pan_sequence = 0;
  int track2_length = 0;
  ok &= balanced("pboc_get55data (7 arguments) and callbacks", count / 10, [&] {
    return pboc_get55data(0, amount, &pan_sequence, bytes, &track2_length, bytes + 40, &length) !=
           FERRO_OK;
  });
  const int expected_callbacks = 2 * (count / 10) * 3;  // at least power on, a selection, the log
  std::printf("callbacks called: %d\n", callbacks_called);
  ok &= callbacks_called >= expected_callbacks;
  std::printf("%s\n", ok ? "balanced" : "NOT BALANCED");
  return ok ? 0 : 1;
}
