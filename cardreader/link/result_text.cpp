/*
 * Holds the result-code tables and turns a code into its text. Library lookups search the
 * library's own codes and the reader's documented error characters, then fall back by range.
 * Kernel lookups search a table built once from the kernel's codes plus each foldable negative
 * library code reduced to its low byte, then send codes 1 to 255 to the library lookup.
 */
#include "result_text.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "Ferro.h"
#include "Tarn_DLL.h"

namespace tarn {
namespace {

// Stringizes the constant, so each row's name is the constant's own spelling.
#define TARN_CODE(name, text) \
  ResultCode {                \
    name, #name, text         \
  }

constexpr ResultCode kLibrary[] = {
    TARN_CODE(TARN_OK, "success"),
    TARN_CODE(TARN_E_REPLY, "no reply, bad reply, or value refused"),
    TARN_CODE(TARN_E_ENTRY, "card entry not completed"),
    TARN_CODE(TARN_E_HEADER, "reply header unreadable"),
    TARN_CODE(TARN_E_NAK, "the reader refused the request (NAK)"),
    TARN_CODE(TARN_E_NOPORT, "no port (null handle)"),
    TARN_CODE(TARN_E_READ, "read failed"),
    TARN_CODE(TARN_E_CLOSE, "port not open or could not be closed"),
    TARN_CODE(TARN_E_WRITE, "write failed"),
    TARN_CODE(TARN_E_NOACK, "the reader did not acknowledge, or the port is not open"),
    TARN_CODE(TARN_E_SHORTWAIT, "no reply within the short wait"),
    TARN_CODE(TARN_E_ARGUMENT, "argument refused, nothing sent"),
    TARN_CODE(TARN_E_FAMILY, "refused by the reader or card without an error code"),
    TARN_CODE(TARN_E_NO_ETX,
              "the decoded stripe reply has no ETX in its place, or the reader's error byte 8"),
    // The reader's error bytes of a negative reply, as the reader documents them.
    {'0', "\"0\"", "the reader does not know the command"},
    {'1', "\"1\"", "parameter byte not defined for the command"},
    {'2', "\"2\"", "request data wrong"},
    {'3', "\"3\"", "no card in the reader"},
    {'4', "\"4\"", "the card is not where the command needs it"},
    {'5', "\"5\"", "no magnetic data on the card"},
    {'6', "\"6\"", "the card has no barcode"},
    {'7', "\"7\"", "no chip of that kind answers"},
    {'8', "\"8\"", "the chip is not powered"},
    {'9', "\"9\"", "the chip does not speak that protocol"},
    {':', "\":\"", "no such SAM socket"},
};

constexpr ResultCode kKernel[] = {
    TARN_CODE(FERRO_OK, "success"),
    TARN_CODE(FERRO_CARD_STATUS, "the card answered a status other than 90 00"),
    TARN_CODE(FERRO_NO_CALLBACK, "a kernel callback is not registered"),
    TARN_CODE(FERRO_MISSING_DATA,
              "a required data object is missing (such as track 2 data, a first GENERATE AC or "
              "issuer authentication data)"),
    TARN_CODE(FERRO_BAD_CARD_DATA, "card data refused: malformed or too large"),
    TARN_CODE(FERRO_BAD_ARGUMENT, "a required argument is missing or the issuer data is too long"),
    TARN_CODE(FERRO_BAD_CONFIGURATION,
              "the terminal's AID list (FERRO_AID_LIST) is refused; the kernel's log says why"),
    TARN_CODE(TARN_E_ARGUMENT, "argument refused, nothing sent"),
};

#undef TARN_CODE

// A library code folded to 8 bits collides with no documented reader byte, except -200 (56, "8"),
// which is left to the reader's meaning.
bool foldable(int code) {
  return code < 0 && code != TARN_E_FAMILY;
}

// The folded names live in a function-local static, so the c_str pointers stored in the returned
// rows stay valid. Both loops walk kLibrary with the same filter, which keeps each name paired
// with its code.
std::vector<ResultCode> kernel_table() {
  static const std::vector<std::string> folded_names = [] {
    std::vector<std::string> names;
    for (const ResultCode& c : kLibrary)
      if (foldable(c.code)) names.push_back(std::string(c.name) + " & 0xFF");
    return names;
  }();
  std::vector<ResultCode> table(std::begin(kKernel), std::end(kKernel));
  auto name = folded_names.begin();
  for (const ResultCode& c : kLibrary)
    if (foldable(c.code)) table.push_back({c.code & 0xFF, (name++)->c_str(), c.text});
  return table;
}

const char* find_text(std::span<const ResultCode> table, int code) {
  const auto found = std::find_if(table.begin(), table.end(),
                                  [code](const ResultCode& c) { return c.code == code; });
  // Linear search where the first matching row wins; null tells the caller to fall back.
  return found == table.end() ? nullptr : found->text;
}

}  // namespace

std::span<const ResultCode> library_codes() {
  return kLibrary;
}

std::span<const ResultCode> kernel_codes() {
  // Built on the first call; initialising a function-local static is thread-safe from C++11 on.
  static const std::vector<ResultCode> table = kernel_table();
  return table;
}

const char* result_text(int code) {
  if (const char* text = find_text(kLibrary, code)) return text;
  // Reader characters '0' to ':' were matched in the table above; any other byte from 1 to 255
  // gets the generic reader-byte text.
  if (code > 0 && code <= 0xFF) return kReaderByteText;
  if (code >= TARN_E_TAG_BASE && code <= TARN_E_TAG_BASE + 0xFF) return kTagCodeText;
  return kUnknownText;
}

const char* kernel_result_text(int code) {
  if (const char* text = find_text(kernel_codes(), code)) return text;
  // A negative code not in the kernel table reads as unknown here, library codes included; 1 to
  // 255 reuse the library lookup, reader characters and all.
  return code > 0 && code <= 0xFF ? result_text(code) : kUnknownText;
}

bool link_lost(int code) {
  // Only these codes count as a lost link; TARN_E_NAK, TARN_E_SHORTWAIT and reader refusals do
  // not.
  switch (code) {
    case TARN_E_REPLY:
    case TARN_E_HEADER:
    case TARN_E_NOPORT:
    case TARN_E_READ:
    case TARN_E_WRITE:
    case TARN_E_NOACK:
      return true;
    default:
      return false;
  }
}

}  // namespace tarn
