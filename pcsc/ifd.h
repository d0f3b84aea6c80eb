// The IFD handler interface of pcsc-lite, as installed by libpcsclite-dev (a C header).
#pragma once

extern "C" {
#include <ifdhandler.h>
#include <reader.h>
}
