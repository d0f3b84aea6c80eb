// On Windows the class object is a real COM class factory around the module's factory: it
// creates objects there and hands them out inside their bridge (win32_control_bridge.h).
#include <new>

#include "framework/module.h"
#include "framework/object_factory.h"
#include "framework/win32_control_bridge.h"
#include "framework/win32_system_object.h"

namespace tarn::platform::framework {
namespace {

// Class objects do not keep the module loaded; server locks taken through them do.
class FactoryBridge final : public SystemObject<::IClassFactory> {
 public:
  explicit FactoryBridge(COleObjectFactory& factory) : factory_(factory) {}

  ::HRESULT STDMETHODCALLTYPE CreateInstance(::IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    automation::ComPtr<automation::IUnknown> object;
    const ::HRESULT hr =
        factory_.CreateInstance(nullptr, automation::IUnknown::iid, object.put_void());
    if (FAILED(hr)) return hr;
    return bridge_object(*object.get(), factory_.clsid(), automation::from_system(iid), out);
  }
  ::HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    return factory_.LockServer(lock != FALSE);
  }

 private:
  COleObjectFactory& factory_;
};

}  // namespace

automation::HRESULT COleControlModule::GetClassObject(const automation::Guid& clsid,
                                                      const automation::Guid& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  COleObjectFactory* factory = COleObjectFactory::Find(clsid);
  if (factory == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  auto* bridge = new (std::nothrow) FactoryBridge(*factory);
  if (bridge == nullptr) return E_OUTOFMEMORY;
  const ::HRESULT hr = bridge->QueryInterface(automation::to_system(iid), out);
  bridge->Release();
  return hr;
}

}  // namespace tarn::platform::framework
