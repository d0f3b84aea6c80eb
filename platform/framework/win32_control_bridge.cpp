// The bridge's identity and dispatch (see win32_control_bridge.h), and the bridges of other
// objects.
#include <algorithm>
#include <new>
#include <vector>

#include "framework/module.h"
#include "framework/win32_control_bridge.h"
#include "framework/win32_system_object.h"

namespace tarn::platform::framework {
namespace {

using automation::ComPtr;
using automation::Variant;
using automation::VarType;

// The module's own type library (resource 1), loaded once and kept for the life of the process.
ITypeLib* module_type_library() {
  // The lambda runs once. A failed load is kept as null as well, so it is not retried and every
  // later caller gets null.
  static ITypeLib* const library = [] {
    ITypeLib* loaded = nullptr;
    // REGKIND_NONE loads the library from the module's own file without registering it.
    const std::wstring path = automation::wide_text(module_path());
    return SUCCEEDED(::LoadTypeLibEx(path.c_str(), REGKIND_NONE, &loaded)) ? loaded : nullptr;
  }();
  return library;
}

// The coclass names its default and source interfaces by name, so they are found by comparing
// names; the first match wins and null means no interface of that name.
const automation::InterfaceInfo* interface_named(const automation::TypeLibrary& library,
                                                 const std::string& name) {
  for (const auto& candidate : library.interfaces) {
    if (candidate.name == name) return &candidate;
  }
  return nullptr;
}

// The first coclass with this CLSID, or null; new_bridge then treats the object as one without a
// dispatch interface.
const automation::CoclassInfo* coclass_of(const automation::TypeLibrary& library,
                                          const automation::Guid& clsid) {
  for (const auto& coclass : library.coclasses) {
    if (coclass.clsid == clsid) return &coclass;
  }
  return nullptr;
}

::HRESULT to_argument(const VARIANT& in, VarType type, Variant& out) {
  // `changed` receives `in` converted to the type the dispatch map declares; VariantChangeType
  // does the conversion and any failure becomes a type mismatch.
  VARIANT changed;
  ::VariantInit(&changed);
  if (FAILED(::VariantChangeType(&changed, const_cast<VARIANT*>(&in), 0,
                                 static_cast<VARTYPE>(type)))) {
    return DISP_E_TYPEMISMATCH;
  }
  // Only the BSTR case owns memory in `changed`, and it is adopted, so clearing is needed only on
  // the path that falls out of the switch.
  switch (type) {
    case VarType::Bstr:  // the converted string is handed over, not copied
      out = Variant::adopt(reinterpret_cast<automation::BSTR>(changed.bstrVal));
      return S_OK;
    case VarType::UI1:
      out = Variant(static_cast<std::uint8_t>(changed.bVal));
      return S_OK;
    case VarType::UI4:
      out = Variant(static_cast<std::uint32_t>(changed.ulVal));
      return S_OK;
    // A parameter declared Empty cannot take a value: `changed` is cleared and the call fails with
    // a type mismatch.
    case VarType::Empty:
      break;
  }
  ::VariantClear(&changed);
  return DISP_E_TYPEMISMATCH;
}

::HRESULT to_result(const Variant& in, VARIANT& out) {
  ::VariantInit(&out);
  // VariantInit has already made `out` VT_EMPTY, so the Empty case and a failed string allocation
  // both leave it empty.
  switch (in.type()) {
    case VarType::Bstr: {
      const std::u16string_view text = automation::bstr_view(in.bstr());
      // The copy is built from the length, not from a terminator, so text with embedded nulls is
      // kept whole.
      out.bstrVal = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                        static_cast<UINT>(text.size()));
      if (out.bstrVal == nullptr) return E_OUTOFMEMORY;
      out.vt = VT_BSTR;
      return S_OK;
    }
    case VarType::UI1:
      out.vt = VT_UI1;
      out.bVal = in.ui1();
      return S_OK;
    case VarType::UI4:
      out.vt = VT_UI4;
      out.ulVal = in.ui4();
      return S_OK;
    case VarType::Empty:
      return S_OK;
  }
  // Any other type leaves `out` empty and still reports success.
  return S_OK;
}

// Linear search for the first method whose dispid matches; null makes Invoke answer
// DISP_E_MEMBERNOTFOUND.
const automation::MethodInfo* find_method(const automation::InterfaceInfo& iface, DISPID id) {
  const auto& methods = iface.methods;
  const auto it = std::find_if(methods.begin(), methods.end(),
                               [id](const automation::MethodInfo& m) { return m.dispid == id; });
  return it == methods.end() ? nullptr : &*it;
}

::HRESULT type_info_of(const GUID& guid, ITypeInfo** info) {
  // GetTypeInfo and GetClassInfo both look their GUID up here; without a loaded library they fail
  // with TYPE_E_CANTLOADLIBRARY.
  ITypeLib* library = module_type_library();
  if (library == nullptr) return TYPE_E_CANTLOADLIBRARY;
  return library->GetTypeInfoOfGuid(guid, info);
}

// An object without a dispatch interface (the property page): only its identity is bridged.
class UnknownBridge final : public SystemObject<::IUnknown> {
 public:
  // new_bridge takes the reference this holds just before it constructs the bridge.
  explicit UnknownBridge(automation::IUnknown* inner) : inner_(inner) {}

 private:
  ComPtr<automation::IUnknown> inner_;
};

// The bridge for `object`, holding one reference; null when memory ran out.
::IUnknown* new_bridge(automation::IUnknown& object, const automation::Guid& clsid) {
  // Every pointer starts null, so the release loop below gives back only what QueryInterface
  // actually handed out.
  automation::IDispatch* dispatch = nullptr;
  ModelPersist* persist = nullptr;
  ModelView* view = nullptr;
  const automation::TypeLibrary* library = nullptr;
  const automation::InterfaceInfo* interface_info = nullptr;
  automation::Guid events{};
  // A control needs both its dispatch interface and a type library; if either is missing,
  // interface_info stays null and the object is bridged as a plain IUnknown. A dispatch pointer
  // gained before a failed GetTypeLib is released in the loop below.
  if (SUCCEEDED(
          object.QueryInterface(automation::IDispatch::iid, reinterpret_cast<void**>(&dispatch))) &&
      SUCCEEDED(dispatch->GetTypeLib(&library))) {
    if (const automation::CoclassInfo* coclass = coclass_of(*library, clsid)) {
      // The interface the control is called through, and the one its events would go out on.
      interface_info = interface_named(*library, coclass->default_interface);
      if (const auto* source = interface_named(*library, coclass->source_interface))
        events = source->iid;
    }
  }
  object.QueryInterface(ModelPersist::iid, reinterpret_cast<void**>(&persist));
  object.QueryInterface(ModelView::iid, reinterpret_cast<void**>(&view));
  // All three must be present; the bridge adopts the three references, so they are not released on
  // success.
  if (interface_info != nullptr && persist != nullptr && view != nullptr) {
    auto* bridge =
        new (std::nothrow) ControlBridge(dispatch, persist, view, clsid, *interface_info, events);
    // The IDispatch base is the bridge's IUnknown, the same one QueryInterface hands out for
    // IID_IUnknown, so the identity stays consistent.
    if (bridge != nullptr) return static_cast<::IDispatch*>(bridge);
  }
  // Reached when the object is not a full control or the bridge could not be allocated: every
  // reference taken above is given back.
  for (automation::IUnknown* held :
       {static_cast<automation::IUnknown*>(dispatch), static_cast<automation::IUnknown*>(persist),
        static_cast<automation::IUnknown*>(view)}) {
    if (held != nullptr) held->Release();
  }
  // Once a dispatch interface is described, no plain IUnknown bridge is made instead; the null
  // becomes E_OUTOFMEMORY in bridge_object.
  if (interface_info != nullptr) return nullptr;  // a control, but memory ran out
  // The reference the UnknownBridge keeps is taken here, and given back if the bridge cannot be
  // made.
  object.AddRef();
  auto* bridge = new (std::nothrow) UnknownBridge(&object);
  if (bridge == nullptr) object.Release();
  return bridge;
}

}  // namespace

// `events_` gets this bridge so that the connection point's AddRef and Release count on the
// bridge.
ControlBridge::ControlBridge(automation::IDispatch* dispatch, ModelPersist* persist,
                             ModelView* view, const automation::Guid& clsid,
                             const automation::InterfaceInfo& interface_info,
                             const automation::Guid& events)
    : dispatch_(dispatch),
      persist_(persist),
      view_(view),
      clsid_(clsid),
      interface_(interface_info),
      events_(*this, events) {}

// A container that let go without closing the control: the window goes, and with it what the
// control held of the container.
ControlBridge::~ControlBridge() {
  // Deactivation first destroys the window, whose user data still points at this bridge, and
  // releases the in-place site; the client site and advise holder follow.
  InPlaceDeactivate();
  SetClientSite(nullptr);
  if (advise_holder_ != nullptr) advise_holder_->Release();
}

::HRESULT ControlBridge::QueryInterface(REFIID iid, void** out) {
  // Each IID maps to one fixed base class, so a given interface always comes back as the same
  // pointer.
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch ||
      automation::from_system(iid) == interface_.iid) {
    *out = static_cast<::IDispatch*>(this);
  } else if (iid == IID_IProvideClassInfo) {
    *out = static_cast<::IProvideClassInfo*>(this);
  } else if (iid == IID_IObjectSafety) {
    *out = static_cast<::IObjectSafety*>(this);
  } else if (iid == IID_IPersistPropertyBag || iid == IID_IPersist) {
    *out = static_cast<::IPersistPropertyBag*>(this);
  } else if (iid == IID_IPersistStreamInit) {
    *out = static_cast<::IPersistStreamInit*>(this);
  } else if (iid == IID_IViewObject || iid == IID_IViewObject2) {
    *out = static_cast<::IViewObject2*>(this);
  } else if (iid == IID_IOleObject) {
    *out = static_cast<::IOleObject*>(this);
  } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject) {
    *out = static_cast<::IOleInPlaceObject*>(this);
  } else if (iid == IID_IOleInPlaceActiveObject) {
    *out = static_cast<::IOleInPlaceActiveObject*>(this);
  } else if (iid == IID_IOleControl) {
    *out = static_cast<::IOleControl*>(this);
  } else if (iid == IID_IConnectionPointContainer) {
    *out = static_cast<::IConnectionPointContainer*>(this);
  } else {
    *out = nullptr;
    // `out` is nulled on failure so the caller never reads a stale pointer.
    return E_NOINTERFACE;
  }
  // Every interface handed out counts as a reference on the whole bridge.
  AddRef();
  return S_OK;
}

ULONG ControlBridge::AddRef() {
  // The count is atomic and starts at 1, which is the creator's reference.
  return ++references_;
}

ULONG ControlBridge::Release() {
  const ULONG left = --references_;
  // `left` is read before deletion because the members are gone afterwards.
  if (left == 0) delete this;
  return left;
}

::HRESULT ControlBridge::GetTypeInfoCount(UINT* count) {
  // One type info is offered only while the module's type library loaded.
  if (count == nullptr) return E_POINTER;
  *count = module_type_library() != nullptr ? 1 : 0;
  return S_OK;
}

::HRESULT ControlBridge::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  // Only index 0 exists; it describes the default interface.
  if (index != 0) return DISP_E_BADINDEX;
  return type_info_of(automation::to_system(interface_.iid), info);
}

::HRESULT ControlBridge::GetClassInfo(ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  return type_info_of(automation::to_system(clsid_), info);
}

// The first name is the method's; parameters cannot be named.
::HRESULT ControlBridge::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  // Only the first name is looked up; parameter names cannot be resolved.
  if (names == nullptr || names[0] == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
  // Every slot starts as DISPID_UNKNOWN, so names beyond the first come back unknown.
  std::fill_n(ids, count, DISPID_UNKNOWN);
  automation::DISPID id = DISPID_UNKNOWN;
  if (FAILED(dispatch_->GetIDsOfNames(automation::utf8_text(names[0]), &id)))
    return DISP_E_UNKNOWNNAME;
  ids[0] = id;
  // For example, three names give ids[0] the method's id, DISPID_UNKNOWN for the other two, and
  // DISP_E_UNKNOWNNAME.
  return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

::HRESULT ControlBridge::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO* exception, UINT* argument_error) {
  // Property puts are refused; only calls and gets reach the dispatch map.
  if ((flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0) return DISP_E_MEMBERNOTFOUND;
  const automation::MethodInfo* method = find_method(interface_, id);
  if (method == nullptr) return DISP_E_MEMBERNOTFOUND;
  // A null `params`, or arguments without an array, is rejected before anything is read.
  if (params == nullptr || (params->cArgs > 0 && params->rgvarg == nullptr)) return E_INVALIDARG;
  if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  // The count must match exactly: no parameter is optional.
  if (params->cArgs != method->params.size()) return DISP_E_BADPARAMCOUNT;
  std::vector<Variant> args(params->cArgs);
  for (UINT i = 0; i < params->cArgs; ++i) {  // the host passes the last argument first
    // For example, with three arguments, declared parameter 0 comes from rgvarg[2] and parameter 2
    // from rgvarg[0].
    const UINT from = params->cArgs - 1 - i;
    const ::HRESULT hr = to_argument(params->rgvarg[from], method->params[i].type, args[i]);
    if (FAILED(hr)) {
      // The index reported is the position in rgvarg, as the host numbers it.
      if (argument_error != nullptr) *argument_error = from;
      return hr;
    }
  }
  Variant value;
  ::HRESULT hr = dispatch_->Invoke(id, args, &value);
  // The result is converted only on success and only when the host asked for one.
  if (SUCCEEDED(hr) && result != nullptr) hr = to_result(value, *result);
  // This also catches a string copy that failed in to_result, as well as the control's own
  // out-of-memory failure.
  if (hr == E_OUTOFMEMORY && exception != nullptr) {  // the host raises it as a script error
    *exception = EXCEPINFO{};
    exception->scode = E_OUTOFMEMORY;
    return DISP_E_EXCEPTION;
  }
  return hr;
}

automation::HRESULT bridge_object(automation::IUnknown& object, const automation::Guid& clsid,
                                  const automation::Guid& iid, void** out) {
  ::IUnknown* bridge = new_bridge(object, clsid);
  // new_bridge returns null only when nothing could be bridged.
  if (bridge == nullptr) return E_OUTOFMEMORY;
  // QueryInterface adds the reference handed out through `out`, and Release drops the one from
  // creation, so `out` holds the only one; if the query fails, the bridge is deleted here.
  const ::HRESULT hr = bridge->QueryInterface(automation::to_system(iid), out);
  bridge->Release();
  return hr;
}

}  // namespace tarn::platform::framework
