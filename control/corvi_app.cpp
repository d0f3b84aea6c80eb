// The module: its one application object and the four functions a host calls to register it and
// to get its class objects.
#include "automation/module_exports.h"
#include "corvi_ctrl.h"
#include "framework/module.h"
#include "framework/object_factory.h"
#include "framework/registration.h"

namespace corvi {

class CCorviApp : public tarn::platform::framework::COleControlModule {};

namespace {
// Nothing names this object, and [[maybe_unused]] only keeps the compiler from warning about that.
// Its constructor still runs at load, which makes it the module's one application object.
[[maybe_unused]] CCorviApp g_app;
}  // namespace

}  // namespace corvi

using namespace tarn::platform::automation;

AUTOMATION_EXPORT HRESULT DllRegisterServer() {
  // The type library is handled before the classes, both when registering and when unregistering.
  // A type-library failure returns at once, so the classes are not touched at all.
  if (!tarn::platform::framework::register_type_library(corvi::CCorviCtrl::type_library()).ok())
    return SELFREG_E_TYPELIB;
  // UpdateRegistryAll(true) reaches every factory's UpdateRegistry, so a false here means at least
  // one class failed to register.
  if (!tarn::platform::framework::COleObjectFactory::UpdateRegistryAll(true))
    return SELFREG_E_CLASS;
  return S_OK;
}

AUTOMATION_EXPORT HRESULT DllUnregisterServer() {
  if (!tarn::platform::framework::unregister_type_library(corvi::CCorviCtrl::type_library()).ok())
    return SELFREG_E_TYPELIB;
  if (!tarn::platform::framework::COleObjectFactory::UpdateRegistryAll(false))
    return SELFREG_E_CLASS;
  return S_OK;
}

AUTOMATION_EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** out) {
  // Null pointers are refused here because they would otherwise be dereferenced into the
  // references GetClassObject takes.
  if (clsid == nullptr || iid == nullptr) return E_INVALIDARG;
  return tarn::platform::framework::COleControlModule::GetClassObject(*clsid, *iid, out);
}

AUTOMATION_EXPORT HRESULT DllCanUnloadNow() {
  return tarn::platform::framework::COleControlModule::CanUnloadNow();
}
