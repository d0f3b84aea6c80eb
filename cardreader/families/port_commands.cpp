// Opening, closing and the reader's baud rate.
#include <algorithm>
#include <array>

#include "Tarn_DLL.h"
#include "catalogue_command.h"
#include "exchange.h"
#include "log_file.h"
#include "logged_port.h"
#include "port_table.h"
#include "port_wrapper.h"

namespace tarn {
namespace {

// One supported rate: the baud value that callers match, the port definition handed to
// open_serial_port, and the PM byte that Tarn_SetCommBaud sends.
struct Rate {
  unsigned baud;
  const char* definition;
  std::uint8_t pm;
};

// The PM bytes run from '0' to '7' in ascending order of rate.
constexpr std::array<Rate, 8> kRates{{{1200, "1200,n,8,1", '0'},
                                      {2400, "2400,n,8,1", '1'},
                                      {4800, "4800,n,8,1", '2'},
                                      {9600, "9600,n,8,1", '3'},
                                      {19200, "19200,n,8,1", '4'},
                                      {38400, "38400,n,8,1", '5'},
                                      {57600, "57600,n,8,1", '6'},
                                      {115200, "115200,n,8,1", '7'}}};

// A long long parameter lets both the unsigned int and the int callers compare without sign
// trouble; a negative int never matches. A null result means the rate is not supported.
const Rate* find_rate(long long baud) {
  const auto rate =
      std::find_if(kRates.begin(), kRates.end(), [&](const Rate& r) { return r.baud == baud; });
  return rate == kRates.end() ? nullptr : &*rate;
}

// Opens and configures the device; a device that opened but could not be configured is closed.
// The diagnostic log is set up from the environment for each port that opens.
void* open_port(const char* name, const char* definition) {
  // A null or empty name is refused before the platform is asked to open anything.
  if (!name || !*name) return nullptr;
  auto opened = platform::open_serial_port(name, definition);
  if (!opened) return nullptr;
  // Pending data is cleared before the port is wrapped and registered.
  opened->purge();
  // Wrapped first, then given its link log, then entered in the port table; the table's handle is
  // what callers receive.
  return add_port(with_link_log(apply_port_wrapper(std::move(opened)), name));
}

}  // namespace
}  // namespace tarn

using namespace tarn;

extern "C" TARN_API TARN_HANDLE TARN_CALL Tarn_CommOpen(const char* port) {
  // Always opens at 9600, and the log file is reopened only when the open succeeds; the baud
  // variant does not reopen it.
  void* handle = open_port(port, "9600,n,8,1");
  if (handle) reopen_log_file();
  return handle;
}

extern "C" TARN_API TARN_HANDLE TARN_CALL Tarn_CommOpenWithBaud(const char* port,
                                                                unsigned int baud) {
  // An unsupported rate returns null without trying to open the port.
  const Rate* rate = find_rate(baud);
  return rate ? open_port(port, rate->definition) : nullptr;
}

extern "C" TARN_API int TARN_CALL Tarn_CommClose(TARN_HANDLE port) {
  if (!port) return TARN_E_NOPORT;
  // A false result from close_port becomes TARN_E_CLOSE.
  return close_port(port) ? TARN_OK : TARN_E_CLOSE;
}

extern "C" TARN_API int TARN_CALL Tarn_SetCommBaud(TARN_HANDLE port, int baud) {
  if (!port) return TARN_E_NOPORT;
  const Rate* rate = find_rate(baud);
  // An unsupported rate is refused before anything is sent. Only the reader is sent the command
  // here; the host port's own rate is not changed here.
  if (!rate) return TARN_E_REPLY;
  return run_command(port, command(catalogue::caller_pm_command("Tarn_SetCommBaud"), rate->pm));
}
