// The IFD handler interface of pcsc-lite, as installed by libpcsclite-dev (a C header).
#pragma once

extern "C" {
#include <PCSC/ifdhandler.h>
#include <PCSC/reader.h>
}
