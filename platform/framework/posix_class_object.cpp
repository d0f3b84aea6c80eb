// The POSIX hosts speak this layer's object model: the class object is the factory itself.
#include "framework/module.h"
#include "framework/object_factory.h"

namespace tarn::platform::framework {

automation::HRESULT COleControlModule::GetClassObject(const automation::Guid& clsid,
                                                      const automation::Guid& iid, void** out) {
  if (out == nullptr) return automation::E_INVALIDARG;
  *out = nullptr;
  COleObjectFactory* factory = COleObjectFactory::Find(clsid);
  if (factory == nullptr) return automation::CLASS_E_CLASSNOTAVAILABLE;
  return factory->QueryInterface(iid, out);
}

}  // namespace tarn::platform::framework
