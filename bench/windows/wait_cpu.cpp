// One wait of the card-reader library on a real port, for the Windows build under Wine: prints
// the wait's wall time and this process's CPU time in milliseconds, so that a script can add the
// CPU of the rest of the system (Wine's server) and report the share of the wait spent computing.
//
//   wait_cpu PORT entry    a card entry that finds no card (20 s)
//   wait_cpu PORT reply    a command that the reader takes (ACK) and never answers (7 s)
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "Tarn_DLL.h"

namespace {

double cpu_ms() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto ms = [](const FILETIME& t) {
    return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
  };
  return ms(kernel) + ms(user);
}

}  // namespace

int main(int argc, char** argv) {
  const bool entry = argc == 3 && std::strcmp(argv[2], "entry") == 0;
  if (argc != 3 || (!entry && std::strcmp(argv[2], "reply") != 0)) {
    std::fprintf(stderr, "usage: wait_cpu PORT entry|reply\n");
    return 2;
  }
  void* port = Tarn_CommOpen(argv[1]);
  if (port == nullptr) {
    std::fprintf(stderr, "wait_cpu: cannot open %s\n", argv[1]);
    return 1;
  }
  unsigned char position = 0;
  const double cpu_before = cpu_ms();
  const ULONGLONG start = GetTickCount64();
  const int result =
      entry ? Tarn_EnterCard(port, '1', 20000) : Tarn_CheckCardPosition(port, &position);
  const ULONGLONG wall = GetTickCount64() - start;
  std::printf("result %d wall_ms %llu cpu_ms %.1f\n", result, wall, cpu_ms() - cpu_before);
  Tarn_CommClose(port);
  return 0;
}
