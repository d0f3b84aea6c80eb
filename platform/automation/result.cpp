/*
 * Turns a result code into readable text by matching it against a table of the codes named in
 * result.h, giving the name followed by the code in hex, or the bare hex for any code the table
 * lacks.
 */
#include "automation/result.h"

#include <cstdio>

namespace tarn::platform::automation {
namespace {

struct Named {
  HRESULT code;
  const char* name;
};

// NAMED turns each constant's own identifier into its name string, so an entry's code and name
// cannot disagree.
#define NAMED(x) \
  Named {        \
    x, #x        \
  }
constexpr Named kNames[] = {
    NAMED(S_OK),
    NAMED(S_FALSE),
    NAMED(E_FAIL),
    NAMED(E_NOINTERFACE),
    NAMED(E_OUTOFMEMORY),
    NAMED(E_INVALIDARG),
    NAMED(DISP_E_UNKNOWNNAME),
    NAMED(DISP_E_MEMBERNOTFOUND),
    NAMED(DISP_E_BADPARAMCOUNT),
    NAMED(DISP_E_TYPEMISMATCH),
    NAMED(CLASS_E_NOAGGREGATION),
    NAMED(CLASS_E_CLASSNOTAVAILABLE),
    NAMED(REGDB_E_READREGDB),
    NAMED(REGDB_E_CLASSNOTREG),
    NAMED(CO_E_DLLNOTFOUND),
    NAMED(CO_E_ERRORINDLL),
    NAMED(SELFREG_E_TYPELIB),
    NAMED(SELFREG_E_CLASS),
};
#undef NAMED

}  // namespace

std::string describe_result(HRESULT hr) {
  char hex[16];
  // Formatting through the unsigned cast prints failures as 0x80020006 rather than as a negative
  // number; eight digits with the prefix take 10 of the 16 bytes.
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<std::uint32_t>(hr));
  for (const auto& named : kNames) {
    if (named.code == hr) return std::string(named.name) + " (" + hex + ")";
  }
  return hex;
}

}  // namespace tarn::platform::automation
