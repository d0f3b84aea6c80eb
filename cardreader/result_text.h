// The meaning of every public result code in a few words, for tools, services and drivers that
// report a code to a person. Kept beside the codes; the library itself only logs them.
#pragma once

namespace tarn {

// A short English text for `code`; never null. Codes 1 to 255 are the reader's error byte,
// 256 to 511 an ISO 15693 tag's error code; unknown codes read "unknown result code".
const char* result_text(int code);

}  // namespace tarn
