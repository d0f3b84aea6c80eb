// A heap object with one system COM interface: it answers IUnknown and `Interface`, counts its
// references and deletes itself when the last one is released. Include after the layer's own
// headers (the system headers define macros).
#pragma once

#include <atomic>

// clang-format off
#include <windows.h>
#include <unknwn.h>
// clang-format on

namespace tarn::platform::framework {

template <class Interface>
class SystemObject : public Interface {
 public:
  SystemObject(const SystemObject&) = delete;
  SystemObject& operator=(const SystemObject&) = delete;

  ::HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    const bool known = iid == IID_IUnknown || iid == __uuidof(Interface);
    *out = known ? static_cast<Interface*>(this) : nullptr;
    if (!known) return E_NOINTERFACE;
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  SystemObject() = default;
  virtual ~SystemObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace tarn::platform::framework
