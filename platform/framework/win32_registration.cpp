// The Windows registration: class entries go to the system registry under HKEY_CLASSES_ROOT, and
// the type library is registered by the system from the module's embedded copy (resource 1).
#include <optional>
#include "framework/class_entries.h"
#include "framework/module.h"
#include "framework/registration.h"

// clang-format off
#include "automation/win32_system_types.h"
#include <oleauto.h>
// clang-format on

namespace tarn::platform::framework {
namespace {

using registry::Key;
using registry::Status;

Status failure(const std::string& what, LONG code) {
  return {what + " (error " + std::to_string(code) + ")"};
}

Status write_value(HKEY key, const std::string& name, const registry::Value& value) {
  const std::wstring wide_name = automation::wide_text(name);
  LONG rc;
  if (const auto* text = std::get_if<std::string>(&value)) {
    const std::wstring data = automation::wide_text(*text);
    rc = ::RegSetValueExW(key, wide_name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  } else {
    const DWORD number = std::get<std::uint32_t>(value);
    rc = ::RegSetValueExW(key, wide_name.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&number), sizeof number);
  }
  return rc == ERROR_SUCCESS ? Status{} : failure("cannot set value \"" + name + "\"", rc);
}

// Writes `tree` into `parent`: every key is created (or opened) and every value set.
Status write_tree(HKEY parent, const Key& tree) {
  for (const auto& [name, value] : tree.values()) {
    if (Status status = write_value(parent, name, value); !status.ok()) return status;
  }
  for (const auto& [name, subtree] : tree.subkeys()) {
    HKEY key = nullptr;
    const LONG rc = ::RegCreateKeyExW(parent, automation::wide_text(name).c_str(), 0, nullptr, 0,
                                      KEY_WRITE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return failure("cannot create key " + name, rc);
    Status status = write_tree(key, subtree);
    ::RegCloseKey(key);
    if (!status.ok()) return status;
  }
  return {};
}

std::optional<std::string> read_string(const std::string& path) {
  wchar_t data[256];
  DWORD size = sizeof data;
  if (::RegGetValueW(HKEY_CLASSES_ROOT, automation::wide_text(path).c_str(), nullptr, RRF_RT_REG_SZ,
                     nullptr, data, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return automation::utf8_text(data);
}

bool key_exists(const std::string& path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, automation::wide_text(path).c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  ::RegCloseKey(key);
  return true;
}

// Removes a key and everything under it; a key that is not there is not an error.
Status remove_tree(const std::string& path) {
  const LONG rc = ::RegDeleteTreeW(HKEY_CLASSES_ROOT, automation::wide_text(path).c_str());
  if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return {};
  return failure("cannot remove " + path, rc);
}

SYSKIND this_system() {
  return sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
}

}  // namespace

Status register_server_class(const ServerClass& server) {
  return write_tree(HKEY_CLASSES_ROOT, server_class_entries(server, module_path()));
}

Status register_control_class(const ControlClass& control) {
  return write_tree(HKEY_CLASSES_ROOT, control_class_entries(control, module_path()));
}

Status unregister_class(const automation::Guid& clsid, const std::string& prog_id) {
  if (Status status = remove_tree(clsid_key(clsid)); !status.ok()) return status;
  const auto named = prog_id.empty() ? std::nullopt : read_string(prog_id + "\\CLSID");
  if (named && automation::parse_guid(*named) == clsid) return remove_tree(prog_id);
  return {};
}

Status register_type_library(const automation::TypeLibrary&) {
  ITypeLib* library = nullptr;
  const std::wstring path = automation::wide_text(module_path());
  const ::HRESULT hr = ::LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, &library);
  if (FAILED(hr)) return failure("cannot register the type library of " + module_path(), hr);
  library->Release();
  return {};
}

Status unregister_type_library(const automation::TypeLibrary& library) {
  const std::string key = "TypeLib\\" + automation::to_string(library.libid) + "\\" +
                          version_text(library.major, library.minor);
  if (!key_exists(key)) return {};  // not registered (or already removed)
  const ::HRESULT hr = ::UnRegisterTypeLib(automation::to_system(library.libid), library.major,
                                           library.minor, library.lcid, this_system());
  if (FAILED(hr)) return failure("cannot unregister the type library", hr);
  return {};
}

}  // namespace tarn::platform::framework
