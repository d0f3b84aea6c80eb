// The one place where the libraries' result codes become XFS4IoT completions: completionCode,
// payload.errorCode for command errors, and an errorDescription that names the library call, its
// code and what the code means.
#pragma once

#include <functional>

#include "envelope.h"

namespace kiosk {

// A Tarn_* result code (0 success, negative link and argument failures, 1..255 the reader's
// error byte, -200 a refusal without one).
Completion reader_result(const char* function, int result);

// A printer or scanner library call that returned 0: hardwareError naming the call and what did
// not happen.
Completion printer_failure(const char* function, const char* what);

// A PBOC result from the kernel or the bridge (kernel codes, callback results folded to 8 bits).
Completion kernel_result(const char* function, int result);

// Called with the library's code of every failed call that becomes a completion here (a kernel
// result that folded a link failure gives the library's own code back). Set once, before the
// devices run.
void observe_reader_failures(std::function<void(int)> observer);

// The cause of a failed library call as a label value ("no_ack", "nak", "bad_reply", ...): the
// library's own codes by name, a reader's error byte "reader_refused", anything else "other".
const char* failure_cause(int result);

}  // namespace kiosk
