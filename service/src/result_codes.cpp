/*
 * Maps result codes from the reader library and the kernel to completions through two lookup
 * tables, each entry giving the completion code, an optional payload.errorCode and, for the
 * library's own codes, a cause label. reader_result and kernel_result build a failed completion
 * whose description names the call, the code and the library's text for it. Both report failures
 * to one process-wide observer set through observe_reader_failures. A code found in neither table
 * becomes hardwareError without an errorCode.
 */
#include "result_codes.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "Ferro.h"
#include "Tarn_DLL.h"
#include "result_text.h"

namespace kiosk {
namespace {

struct Mapping {
  int code;
  CompletionCode completion;
  const char* error_code;       // payload.errorCode for "commandErrorCode", else nullptr
  const char* cause = nullptr;  // the library's own codes: the failure's cause as a label value
};

constexpr CompletionCode kCommandError = CompletionCode::commandErrorCode;

// The completion of every Tarn_* result the service can meet, once; what each code means is the
// library's table of result texts.
constexpr std::array kReaderCodes{
    Mapping{TARN_E_REPLY, CompletionCode::hardwareError, nullptr, "bad_reply"},
    Mapping{TARN_E_ENTRY, CompletionCode::hardwareError, nullptr, "entry_failed"},
    Mapping{TARN_E_HEADER, CompletionCode::hardwareError, nullptr, "header_unreadable"},
    Mapping{TARN_E_NAK, CompletionCode::hardwareError, nullptr, "nak"},
    Mapping{TARN_E_NOPORT, CompletionCode::deviceNotReady, nullptr, "no_port"},
    Mapping{TARN_E_READ, CompletionCode::hardwareError, nullptr, "read_failed"},
    Mapping{TARN_E_CLOSE, CompletionCode::hardwareError, nullptr, "close_failed"},
    Mapping{TARN_E_WRITE, CompletionCode::hardwareError, nullptr, "write_failed"},
    Mapping{TARN_E_NOACK, CompletionCode::hardwareError, nullptr, "no_ack"},
    Mapping{TARN_E_SHORTWAIT, CompletionCode::hardwareError, nullptr, "reply_timeout"},
    Mapping{TARN_E_ARGUMENT, CompletionCode::invalidData, nullptr, "bad_argument"},
    Mapping{TARN_E_FAMILY, CompletionCode::hardwareError, nullptr, "refused_without_code"},
    Mapping{'0', CompletionCode::hardwareError, nullptr},
    Mapping{'1', CompletionCode::invalidData, nullptr},
    Mapping{'2', CompletionCode::invalidData, nullptr},
    Mapping{'3', kCommandError, "noMedia"},
    Mapping{'4', CompletionCode::sequenceError, nullptr},
    Mapping{'5', kCommandError, "invalidMedia"},
    Mapping{'6', kCommandError, "invalidMedia"},
    Mapping{'7', kCommandError, "invalidMedia"},
    Mapping{'8', kCommandError, "chipPowerOff"},
    Mapping{'9', kCommandError, "protocolNotSupported"},
    Mapping{':', CompletionCode::invalidData, nullptr},
};

// The kernel's own codes; other values 1..255 are a callback's reader result folded to 8 bits.
constexpr std::array kKernelCodes{
    Mapping{FERRO_CARD_STATUS, kCommandError, "invalidMedia"},
    Mapping{FERRO_NO_CALLBACK, CompletionCode::internalError, nullptr},
    Mapping{FERRO_MISSING_DATA, kCommandError, "invalidMedia"},
    Mapping{FERRO_BAD_CARD_DATA, kCommandError, "invalidMedia"},
    Mapping{FERRO_BAD_ARGUMENT, CompletionCode::invalidData, nullptr},
    Mapping{FERRO_BAD_CONFIGURATION, CompletionCode::internalError, nullptr},
    Mapping{TARN_E_ARGUMENT, CompletionCode::invalidData, nullptr},
    Mapping{TARN_E_NOPORT & 0xFF, CompletionCode::deviceNotReady, nullptr},
    Mapping{TARN_E_NOACK & 0xFF, CompletionCode::hardwareError, nullptr},
    Mapping{TARN_E_REPLY & 0xFF, CompletionCode::hardwareError, nullptr},
};

template <std::size_t N>
std::optional<Mapping> lookup(const std::array<Mapping, N>& table, int code) {
  // Linear scan returning the first entry with the code, so a duplicate code would be shadowed by
  // the earlier one.
  for (const Mapping& m : table)
    if (m.code == code) return m;
  return std::nullopt;
}

template <std::size_t N>
Mapping completion_of(const std::array<Mapping, N>& table, int code) {
  // An unlisted code, such as a reader byte outside the table, becomes hardwareError with no
  // errorCode.
  return lookup(table, code).value_or(Mapping{code, CompletionCode::hardwareError, nullptr});
}

Completion from(const Mapping& m, const char* function, int result, const char* meaning) {
  char text[256];
  // snprintf truncates the description to 255 characters rather than overflowing text.
  std::snprintf(text, sizeof text, "%s returned %d: %s", function, result, meaning);
  Completion c = Completion::failed(m.completion, text);
  // Only command errors carry payload.errorCode; other mappings add nothing to the payload.
  if (m.error_code) c.payload["errorCode"] = m.error_code;
  return c;
}

std::function<void(int)>& failure_observer() {
  // A function-local static, so it exists before any device runs; observe_reader_failures replaces
  // it.
  static std::function<void(int)> observer;
  return observer;
}

void note_failure(int result) {
  // Does nothing while no observer is set.
  if (const auto& observer = failure_observer()) observer(result);
}

// The link failures a kernel result carries folded to 8 bits.
constexpr std::array kFoldedLinkCodes{TARN_E_NOPORT, TARN_E_NOACK, TARN_E_REPLY};

}  // namespace

void observe_reader_failures(std::function<void(int)> observer) {
  failure_observer() = std::move(observer);
}

Completion reader_result(const char* function, int result) {
  // TARN_OK gives the default completion and reports nothing to the observer.
  if (result == TARN_OK) return {};
  note_failure(result);
  return from(completion_of(kReaderCodes, result), function, result, tarn::result_text(result));
}

const char* failure_cause(int result) {
  if (const auto m = lookup(kReaderCodes, result); m && m->cause) return m->cause;
  // Codes without a cause: a positive one is a reader's error byte and becomes "reader_refused";
  // anything else becomes "other".
  return result > 0 ? "reader_refused" : "other";
}

Completion printer_failure(const char* function, const char* what) {
  // Printer calls signal failure with 0, so every failure is hardwareError, and no observer is
  // told.
  return Completion::failed(CompletionCode::hardwareError,
                            std::string(function) + " returned 0: " + what);
}

Completion kernel_result(const char* function, int result) {
  if (result == FERRO_OK) return {};
  // Values the kernel does not define are a reader result that reached it through a callback.
  const auto m = lookup(kKernelCodes, result);
  if (!m) note_failure(result);
  // A listed code equal to a folded link failure hands the observer the library's full code: a
  // result of TARN_E_NOACK & 0xFF reports TARN_E_NOACK.
  for (const int code : kFoldedLinkCodes)
    if (m && (code & 0xFF) == result) note_failure(code);
  return from(m ? *m : completion_of(kReaderCodes, result), function, result,
              tarn::kernel_result_text(result));
}

}  // namespace kiosk
