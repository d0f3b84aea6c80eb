#include "result_codes.h"

#include <array>
#include <cstdio>
#include <optional>

#include "Ferro.h"
#include "Tarn_DLL.h"
#include "result_text.h"

namespace kiosk {
namespace {

struct Mapping {
  int code;
  const char* completion;  // XFS4IoT completionCode
  const char* error_code;  // payload.errorCode for "commandErrorCode", else nullptr
  const char* meaning;     // nullptr: the library's own text of the code
};

constexpr const char* kCommandError = "commandErrorCode";

// Every Tarn_* result the service can meet, once. The library's negative codes read as the
// library's own texts; reader error bytes are those the reader documents for negative replies.
constexpr std::array kReaderCodes{
    Mapping{TARN_E_REPLY, "hardwareError", nullptr, nullptr},
    Mapping{TARN_E_ENTRY, "hardwareError", nullptr, nullptr},
    Mapping{TARN_E_HEADER, "hardwareError", nullptr, nullptr},
    Mapping{TARN_E_NAK, "hardwareError", nullptr, nullptr},
    Mapping{TARN_E_NOPORT, "deviceNotReady", nullptr, nullptr},
    Mapping{TARN_E_READ, "hardwareError", nullptr, nullptr},
    Mapping{TARN_E_CLOSE, "hardwareError", nullptr, nullptr},
    Mapping{TARN_E_WRITE, "hardwareError", nullptr, nullptr},
    Mapping{TARN_E_NOACK, "hardwareError", nullptr, nullptr},
    Mapping{TARN_E_SHORTWAIT, "hardwareError", nullptr, nullptr},
    Mapping{TARN_E_ARGUMENT, "invalidData", nullptr, nullptr},
    Mapping{TARN_E_FAMILY, "hardwareError", nullptr, nullptr},
    Mapping{'0', "hardwareError", nullptr, "the reader does not know the command"},
    Mapping{'1', "invalidData", nullptr, "parameter byte not defined for the command"},
    Mapping{'2', "invalidData", nullptr, "request data wrong"},
    Mapping{'3', kCommandError, "noMedia", "no card in the reader"},
    Mapping{'4', "sequenceError", nullptr, "the card is not where the command needs it"},
    Mapping{'5', kCommandError, "invalidMedia", "no magnetic data on the card"},
    Mapping{'6', kCommandError, "invalidMedia", "the card has no barcode"},
    Mapping{'7', kCommandError, "invalidMedia", "no chip of that kind answers"},
    Mapping{'8', kCommandError, "chipPowerOff", "the chip is not powered"},
    Mapping{'9', kCommandError, "protocolNotSupported", "the chip does not speak that protocol"},
    Mapping{':', "invalidData", nullptr, "no such SAM socket"},
};

// The kernel's own codes; other values 1..255 are a callback's reader result folded to 8 bits.
constexpr std::array kKernelCodes{
    Mapping{FERRO_CARD_STATUS, kCommandError, "invalidMedia",
            "the card answered a status other than 90 00"},
    Mapping{FERRO_NO_CALLBACK, "internalError", nullptr, "a kernel callback is not registered"},
    Mapping{FERRO_MISSING_DATA, kCommandError, "invalidMedia", "a required data object is missing"},
    Mapping{FERRO_BAD_CARD_DATA, kCommandError, "invalidMedia",
            "card data refused: malformed or too large"},
    Mapping{FERRO_BAD_ARGUMENT, "invalidData", nullptr,
            "a required argument is missing or the issuer data is too long"},
    Mapping{FERRO_BAD_CONFIGURATION, "internalError", nullptr,
            "the terminal's AID list is refused (the kernel's log says why)"},
    Mapping{TARN_E_ARGUMENT, "invalidData", nullptr, "an argument does not fit the request"},
    Mapping{TARN_E_NOPORT & 0xFF, "deviceNotReady", nullptr,
            "the reader's port is not open (-101 folded)"},
    Mapping{TARN_E_NOACK & 0xFF, "hardwareError", nullptr,
            "no acknowledgement from the reader (-110 folded)"},
    Mapping{TARN_E_REPLY & 0xFF, "hardwareError", nullptr,
            "no reply in time, bad checksum or wrong echo (-1 folded)"},
};

template <std::size_t N>
std::optional<Mapping> lookup(const std::array<Mapping, N>& table, int code) {
  for (const Mapping& m : table)
    if (m.code == code) return m;
  return std::nullopt;
}

const char* meaning_of(const Mapping& m) {
  return m.meaning ? m.meaning : tarn::result_text(m.code);
}

Completion from(const Mapping& m, const char* function, int result) {
  char text[256];
  std::snprintf(text, sizeof text, "%s returned %d: %s", function, result, meaning_of(m));
  Completion c = Completion::failed(m.completion, text);
  if (m.error_code) c.payload["errorCode"] = m.error_code;
  return c;
}

std::function<void(int)>& failure_observer() {
  static std::function<void(int)> observer;
  return observer;
}

void note_failure(int result) {
  if (const auto& observer = failure_observer()) observer(result);
}

// The link failures a kernel result carries folded to 8 bits.
constexpr std::array kFoldedLinkCodes{TARN_E_NOPORT, TARN_E_NOACK, TARN_E_REPLY};

}  // namespace

void observe_reader_failures(std::function<void(int)> observer) {
  failure_observer() = std::move(observer);
}

const char* reader_code_meaning(int result) {
  if (result == TARN_OK) return "success";
  const auto m = lookup(kReaderCodes, result);
  return m ? meaning_of(*m) : "an error the reader does not document";
}

Completion reader_result(const char* function, int result) {
  if (result == TARN_OK) return {};
  note_failure(result);
  const auto m = lookup(kReaderCodes, result);
  return from(m ? *m : Mapping{result, "hardwareError", nullptr, reader_code_meaning(result)},
              function, result);
}

Completion kernel_result(const char* function, int result) {
  if (result == FERRO_OK) return {};
  if (const auto m = lookup(kKernelCodes, result)) {
    for (const int code : kFoldedLinkCodes)
      if ((code & 0xFF) == result) note_failure(code);
    return from(*m, function, result);
  }
  // A reader error byte that reached the kernel through a callback.
  return reader_result(function, result);
}

}  // namespace kiosk
