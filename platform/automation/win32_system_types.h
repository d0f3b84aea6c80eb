// Between this layer's identifiers and strings and the system's own (Windows only). Include it
// after this layer's headers: the system headers define S_OK, E_FAIL and others as macros.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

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

// UTF-8 to UTF-16 and back; text that does not convert gives an empty string.
inline std::wstring wide_text(std::string_view text) {
  if (text.empty()) return {};
  const int count = static_cast<int>(text.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), count, nullptr, 0);
  std::wstring out(size > 0 ? static_cast<std::size_t>(size) : 0, L'\0');
  if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), count, out.data(), size);
  return out;
}

inline std::string utf8_text(std::wstring_view text) {
  if (text.empty()) return {};
  const int count = static_cast<int>(text.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), count, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), count, out.data(), size, nullptr, nullptr);
  }
  return out;
}

}  // namespace tarn::platform::automation
