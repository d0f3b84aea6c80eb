#include "framework/module.h"

// clang-format off
#include "automation/win32_system_types.h"
// clang-format on

namespace tarn::platform::framework {

std::string module_path() {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&module_path), &module)) {
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return automation::utf8_text(path);
    }
    path.resize(path.size() * 2);  // the name was cut: ask again with more room
  }
}

}  // namespace tarn::platform::framework
