// On Windows the categories are recorded by the system's component-category manager.
#include "automation/category_manager.h"
#include "automation/win32_system_types.h"

#include <comcat.h>

#include <algorithm>
#include <vector>

namespace tarn::platform::automation {
namespace {

// COM for the length of one call, when the calling thread has not started it itself.
class ComScope {
 public:
  // SUCCEEDED covers both S_OK and S_FALSE (COM already started in this apartment mode), and each
  // of them must be balanced by CoUninitialize. A failure, such as a thread already in another
  // mode, is not balanced, and the call then uses COM as the thread has it.
  ComScope() : started_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (started_) ::CoUninitialize();
  }

 private:
  // True when the destructor must call CoUninitialize.
  bool started_;
};

std::vector<GUID> system_guids(std::span<const Guid> guids) {
  std::vector<GUID> out;
  for (const Guid& guid : guids) out.push_back(to_system(guid));
  return out;
}

CATEGORYINFO system_info(const CategoryInfo& category) {
  CATEGORYINFO info{};
  info.catid = to_system(category.catid);
  info.lcid = category.lcid;
  const std::wstring text = wide_text(category.description);
  // The description is converted from UTF-8, and text that does not convert becomes an empty
  // description. At most kMaxCategoryDescription wide characters are kept, so a longer text is cut
  // off.
  const std::size_t kept = std::min(text.size(), kMaxCategoryDescription);
  std::copy_n(text.begin(), kept, info.szDescription);
  // The terminator goes at index kept, so szDescription must hold more than
  // kMaxCategoryDescription characters.
  info.szDescription[kept] = L'\0';
  return info;
}

class SystemCategoryManager final : public ICatRegister {
 public:
  HRESULT RegisterCategories(std::span<const CategoryInfo> categories) override {
    std::vector<CATEGORYINFO> infos;
    // Every description is converted before COM is started, so with_manager wraps only the system
    // call.
    for (const CategoryInfo& category : categories) infos.push_back(system_info(category));
    return with_manager([&](::ICatRegister* manager) {
      return manager->RegisterCategories(static_cast<ULONG>(infos.size()), infos.data());
    });
  }

  HRESULT RegisterClassImplCategories(const Guid& clsid, std::span<const Guid> catids) override {
    std::vector<GUID> ids = system_guids(catids);
    return with_manager([&](::ICatRegister* manager) {
      return manager->RegisterClassImplCategories(to_system(clsid), static_cast<ULONG>(ids.size()),
                                                  ids.data());
    });
  }

  HRESULT UnRegisterClassImplCategories(const Guid& clsid, std::span<const Guid> catids) override {
    std::vector<GUID> ids = system_guids(catids);
    return with_manager([&](::ICatRegister* manager) {
      return manager->UnRegisterClassImplCategories(to_system(clsid),
                                                    static_cast<ULONG>(ids.size()), ids.data());
    });
  }

 private:
  template <class Call>
  static HRESULT with_manager(const Call& call) {
    // Each call starts COM when needed and creates the system's category manager in-process. It
    // runs `call` on the manager and releases it at the end of the function, before ComScope's
    // destructor can uninitialise COM. A creation failure is returned as the system's code, with
    // `call` never run.
    ComScope com;
    ::ICatRegister* manager = nullptr;
    ::HRESULT hr =
        ::CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                           IID_ICatRegister, reinterpret_cast<void**>(&manager));
    if (FAILED(hr)) return hr;
    hr = call(manager);
    manager->Release();
    return hr;
  }
};

}  // namespace

ICatRegister& category_manager() {
  // A function-local static built on the first call; it holds no state, and every caller shares
  // this one object.
  static SystemCategoryManager manager;
  return manager;
}

}  // namespace tarn::platform::automation
