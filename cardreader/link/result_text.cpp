#include "result_text.h"

#include <algorithm>
#include <iterator>

#include "Tarn_DLL.h"

namespace tarn {
namespace {

struct CodeText {
  int code;
  const char* text;
};

constexpr CodeText kTexts[] = {
    {TARN_OK, "success"},
    {TARN_E_REPLY, "no reply, bad reply, or value refused"},
    {TARN_E_ENTRY, "card entry not completed"},
    {TARN_E_HEADER, "reply header unreadable"},
    {TARN_E_NAK, "the reader refused the request (NAK)"},
    {TARN_E_NOPORT, "no port (null handle)"},
    {TARN_E_READ, "read failed"},
    {TARN_E_CLOSE, "port not open or could not be closed"},
    {TARN_E_WRITE, "write failed"},
    {TARN_E_NOACK, "the reader did not acknowledge, or the port is not open"},
    {TARN_E_SHORTWAIT, "no reply within the short wait"},
    {TARN_E_ARGUMENT, "argument refused, nothing sent"},
    {TARN_E_FAMILY, "refused by the reader or card without an error code"},
};

}  // namespace

const char* result_text(int code) {
  const auto* found = std::find_if(std::begin(kTexts), std::end(kTexts),
                                   [code](const CodeText& entry) { return entry.code == code; });
  if (found != std::end(kTexts)) return found->text;
  if (code > 0 && code <= 0xFF) return "the reader's error byte";
  if (code >= TARN_E_TAG_BASE && code <= TARN_E_TAG_BASE + 0xFF) return "the tag's error code";
  return "unknown result code";
}

bool link_lost(int code) {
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
