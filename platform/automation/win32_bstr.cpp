// On Windows automation strings are the system's own, so that a host frees what the control
// returns (and the control frees what a host passes) with the same allocator.
#include "automation/bstr.h"

// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on

namespace tarn::platform::automation {
namespace {

OLECHAR* system_text(const char16_t* text) {
  return reinterpret_cast<OLECHAR*>(const_cast<char16_t*>(text));
}

}  // namespace

BSTR SysAllocString(const char16_t* text) {
  return reinterpret_cast<BSTR>(::SysAllocString(system_text(text)));
}

BSTR SysAllocStringLen(const char16_t* text, std::uint32_t length) {
  // The system counts in a UINT and adds the prefix and terminator itself.
  if (length > (0xFFFFFFFFu - 6) / sizeof(char16_t)) return nullptr;
  return reinterpret_cast<BSTR>(::SysAllocStringLen(system_text(text), length));
}

void SysFreeString(BSTR text) {
  ::SysFreeString(system_text(text));
}

std::uint32_t SysStringLen(BSTR text) {
  return ::SysStringLen(system_text(text));
}

}  // namespace tarn::platform::automation
