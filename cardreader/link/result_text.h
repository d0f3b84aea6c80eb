// The meaning of every public result code in a few words, for tools, services and drivers that
// report a code to a person, and which codes mean the link is gone. Kept beside the codes; the
// library itself only logs them.
#pragma once

namespace tarn {

// A short English text for `code`; never null. Codes 1 to 255 are the reader's error byte,
// 256 to 511 an ISO 15693 tag's error code; unknown codes read "unknown result code".
const char* result_text(int code);

// Whether `code` shows the link to the reader gone (no reply, unreadable header, no port, read or
// write failed, no acknowledgement): the handle is of no use any more, and a program that keeps
// the reader closes it and opens the port again for its next command.
bool link_lost(int code);

}  // namespace tarn
