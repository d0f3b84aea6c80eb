// A second export name for one function: an alias of the first name's symbol. 32-bit Windows
// decorates a __stdcall symbol with the bytes its arguments take on the stack ("Name@8"), so the
// alias names that symbol there.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define TARN_ALIAS_OF(name, argument_bytes) __attribute__((alias(#name "@" #argument_bytes)))
#else
#define TARN_ALIAS_OF(name, argument_bytes) __attribute__((alias(#name)))
#endif
