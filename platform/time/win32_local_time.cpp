/*
 * Reads the local wall-clock time from Windows and copies its fields into LocalTime, from year
 * down to millisecond.
 */
#include <windows.h>

#include "local_time.h"

namespace tarn::platform {

LocalTime local_time_now() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

}  // namespace tarn::platform
