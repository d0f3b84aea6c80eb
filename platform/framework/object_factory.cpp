/*
 * Links every factory into a singly linked list that starts at g_first. A factory appends itself
 * when constructed and unlinks itself when destroyed. Find and UpdateRegistryAll walk this list.
 * Each factory answers only as IClassFactory, creates objects through its Creator, and forwards
 * LockServer to COleControlModule's counter.
 */
#include "framework/object_factory.h"

#include "framework/module.h"

namespace tarn::platform::framework {
namespace {

using namespace automation;

// The module's factories, in construction order. Constant-initialised, so factories constructed
// during static initialisation of any file find it ready.
constinit COleObjectFactory* g_first = nullptr;

}  // namespace

COleObjectFactory::COleObjectFactory(const Guid& clsid, Creator create)
    : clsid_(clsid), create_(create) {
  // Walks to the last next_ link so that the list keeps construction order.
  COleObjectFactory** link = &g_first;
  while (*link != nullptr) link = &(*link)->next_;
  *link = this;
}

COleObjectFactory::~COleObjectFactory() {
  // Follows the link that points at this factory, so unlinking works at the head as well as
  // further down the list.
  for (COleObjectFactory** link = &g_first; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
}

HRESULT COleObjectFactory::QueryInterface(const Guid& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  const bool known = iid == IUnknown::iid || iid == IClassFactory::iid;
  *out = known ? static_cast<IClassFactory*>(this) : nullptr;
  return known ? S_OK : E_NOINTERFACE;
}

HRESULT COleObjectFactory::CreateInstance(IUnknown* outer, const Guid& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  // Aggregation is refused before anything is created.
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  const ComPtr<IUnknown> object(create_());
  // A null from the Creator means allocation failed.
  if (!object) return E_OUTOFMEMORY;
  return object->QueryInterface(iid, out);  // an unknown interface frees the new object again
}

HRESULT COleObjectFactory::LockServer(bool lock) {
  if (lock) {
    COleControlModule::LockServer();
    return S_OK;
  }
  // Unlocking with no lock held reports E_FAIL and leaves the count at zero.
  return COleControlModule::UnlockServer() ? S_OK : E_FAIL;
}

bool COleObjectFactory::UpdateRegistryAll(bool register_class) {
  for (COleObjectFactory* factory = g_first; factory != nullptr; factory = factory->next_) {
    // Entries already written for earlier factories stay in place when a later one fails.
    if (!factory->UpdateRegistry(register_class)) return false;
  }
  return true;
}

COleObjectFactory* COleObjectFactory::Find(const Guid& clsid) {
  for (COleObjectFactory* factory = g_first; factory != nullptr; factory = factory->next_) {
    // When two factories share a CLSID, the one constructed first wins.
    if (factory->clsid_ == clsid) return factory;
  }
  return nullptr;
}

}  // namespace tarn::platform::framework
