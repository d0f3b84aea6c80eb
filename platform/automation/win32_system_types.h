// Between this layer's identifiers and strings and the system's own (Windows only). Include it
// after this layer's headers: the system headers define S_OK, E_FAIL and others as macros.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

#include "automation/charset.h"
#include "automation/guid.h"

namespace tarn::platform::automation {

inline GUID to_system(const Guid& guid) {
  GUID out{guid.data1, guid.data2, guid.data3, {}};
  std::memcpy(out.Data4, guid.data4.data(), sizeof out.Data4);
  return out;
}

inline Guid from_system(const GUID& guid) {
  Guid out{guid.Data1, guid.Data2, guid.Data3};
  std::memcpy(out.data4.data(), guid.Data4, sizeof guid.Data4);
  return out;
}

// UTF-8 to the system's UTF-16 and back (through the charset layer); text that does not convert
// gives an empty string.
inline std::wstring wide_text(std::string_view text) {
  const std::optional<std::u16string> wide = from_charset(text, "UTF-8");
  return wide ? std::wstring(wide->begin(), wide->end()) : std::wstring();
}

inline std::string utf8_text(std::wstring_view text) {
  const std::u16string_view wide(reinterpret_cast<const char16_t*>(text.data()), text.size());
  return to_charset(wide, "UTF-8").value_or(std::string());
}

}  // namespace tarn::platform::automation
