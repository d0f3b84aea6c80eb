#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "framework/module.h"

namespace tarn::platform::framework {

std::string module_path() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&module_path), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  // The name it was loaded by, made absolute but with its links kept: registered as
  // ".../libCorvi.so", a module still loads after an upgrade replaced libCorvi.so.1.0.0.
  std::error_code error;
  const auto absolute = std::filesystem::absolute(info.dli_fname, error);
  return error ? info.dli_fname : absolute.lexically_normal().string();
}

}  // namespace tarn::platform::framework
