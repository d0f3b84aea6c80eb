// The one table of result codes: every code the card-reader library and the PBOC kernel return,
// with its name and its meaning in a few words. The library's diagnostic log, `tarn`, the
// service's errorDescription, the PC/SC driver's log and the Python module (generated from this
// table by `tarn-result-codes`) all read it. Which codes mean the reader's link is gone is kept
// here too.
#pragma once

#include <span>

namespace tarn {

struct ResultCode {
  int code;
  const char* name;  // the constant in Tarn_DLL.h or Ferro.h, or the reader's error character
  const char* text;
};

// Texts for codes outside the tables: a reader's error byte the reader does not document, an
// ISO 15693 tag's error code (256 + code), and anything else.
inline constexpr const char* kReaderByteText = "the reader's error byte";
inline constexpr const char* kTagCodeText = "the tag's error code";
inline constexpr const char* kUnknownText = "unknown result code";

// The card-reader library's codes: its own, then the reader's documented error bytes.
std::span<const ResultCode> library_codes();

// The PBOC kernel's codes, then the library's negative codes as they reach the kernel through a
// callback, folded to 8 bits (-110 arrives as 146).
std::span<const ResultCode> kernel_codes();

// A short English text for a `Tarn_*` result; never null. Codes 1 to 255 are the reader's error
// byte, 256 to 511 an ISO 15693 tag's error code; unknown codes read kUnknownText.
const char* result_text(int code);

// The same for a result of the PBOC operations; 1 to 255 not in the kernel's table read as the
// reader's error byte.
const char* kernel_result_text(int code);

// Whether `code` shows the link to the reader gone (no reply, unreadable header, no port, read or
// write failed, no acknowledgement): the handle is of no use any more, and a program that keeps
// the reader closes it and opens the port again for its next command.
bool link_lost(int code);

}  // namespace tarn
