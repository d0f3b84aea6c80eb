/*
 * Exposes framework automation objects to system COM clients. new_bridge asks the object for its
 * framework IDispatch and type library; when the class's coclass names a default interface there,
 * DispatchBridge checks calls against that interface's method list and converts VARIANT arguments
 * and results to and from framework Variants. Any other object gets an UnknownBridge that answers
 * only IUnknown. Type information comes from the module's own type library, loaded on first use.
 */
#include "framework/win32_dispatch_bridge.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "framework/module.h"
// clang-format off
#include "automation/win32_system_types.h"
#include <oleauto.h>
#include <ocidl.h>
// clang-format on

namespace tarn::platform::framework {
namespace {

using automation::ComPtr;
using automation::Variant;
using automation::VarType;

// The module's own type library (resource 1), loaded once and kept for the life of the process.
ITypeLib* module_type_library() {
  // The static initialiser runs once even under concurrent first calls; a failed load stays null
  // for good, so GetTypeInfoCount reports 0 and the type-info calls fail with
  // TYPE_E_CANTLOADLIBRARY.
  static ITypeLib* const library = [] {
    ITypeLib* loaded = nullptr;
    const std::wstring path = automation::wide_text(module_path());
    if (FAILED(::LoadTypeLibEx(path.c_str(), REGKIND_NONE, &loaded))) return loaded = nullptr;
    return loaded;
  }();
  return library;
}

// The interface a class's objects are called through: its coclass's default interface.
const automation::InterfaceInfo* default_interface(const automation::TypeLibrary& library,
                                                   const automation::Guid& clsid) {
  // Coclasses with other clsids are skipped; a matching coclass whose default interface name is
  // not in the library yields null.
  for (const auto& coclass : library.coclasses) {
    if (coclass.clsid != clsid) continue;
    for (const auto& candidate : library.interfaces) {
      if (candidate.name == coclass.default_interface) return &candidate;
    }
  }
  return nullptr;
}

::HRESULT to_argument(const VARIANT& in, VarType type, Variant& out) {
  VARIANT changed;
  ::VariantInit(&changed);
  // The system conversion does the coercion, so a VT_I4 holding 7 becomes a VT_UI4 holding 7 for a
  // UI4 parameter; any failure is reported as a type mismatch.
  if (FAILED(::VariantChangeType(&changed, const_cast<VARIANT*>(&in), 0,
                                 static_cast<VARTYPE>(type)))) {
    return DISP_E_TYPEMISMATCH;
  }
  switch (type) {
    case VarType::Bstr:  // the converted string is handed over, not copied
      // Ownership of the string passes to out, so changed must not be cleared on this path.
      out = Variant::adopt(reinterpret_cast<automation::BSTR>(changed.bstrVal));
      return S_OK;
    case VarType::UI1:
      out = Variant(static_cast<std::uint8_t>(changed.bVal));
      return S_OK;
    case VarType::UI4:
      out = Variant(static_cast<std::uint32_t>(changed.ulVal));
      return S_OK;
    // A parameter declared Empty cannot take a value: it falls through, clears changed and reports
    // a mismatch.
    case VarType::Empty:
      break;
  }
  ::VariantClear(&changed);
  return DISP_E_TYPEMISMATCH;
}

::HRESULT to_result(const Variant& in, VARIANT& out) {
  ::VariantInit(&out);
  switch (in.type()) {
    case VarType::Bstr: {
      const std::u16string_view text = automation::bstr_view(in.bstr());
      // The string is copied by length, so embedded null characters survive.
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
    // An empty result leaves the VT_EMPTY that VariantInit set.
    case VarType::Empty:
      return S_OK;
  }
  return S_OK;
}

// Forwards calls to the inner framework IDispatch, answering as IDispatch, as the interface's own
// iid and as IProvideClassInfo. interface_ refers into the library that GetTypeLib returned, so
// that library must outlive the bridge.
class DispatchBridge final : public ::IDispatch, public ::IProvideClassInfo {
 public:
  DispatchBridge(ComPtr<automation::IDispatch> inner, const automation::Guid& clsid,
                 const automation::InterfaceInfo& interface_info)
      : inner_(std::move(inner)), clsid_(clsid), interface_(interface_info) {}
  DispatchBridge(const DispatchBridge&) = delete;
  DispatchBridge& operator=(const DispatchBridge&) = delete;

  ::HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    const automation::Guid id = automation::from_system(iid);
    if (iid == IID_IUnknown || iid == IID_IDispatch || id == interface_.iid) {
      *out = static_cast<::IDispatch*>(this);
    } else if (iid == IID_IProvideClassInfo) {
      *out = static_cast<::IProvideClassInfo*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // The count is atomic so references may be taken and dropped from several threads; the object
  // deletes itself when it reaches zero.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  ::HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = module_type_library() != nullptr ? 1 : 0;
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return type_info_of(automation::to_system(interface_.iid), info);
  }
  ::HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    return type_info_of(automation::to_system(clsid_), info);
  }

  // The first name is the method's; parameters cannot be named.
  ::HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    // Every id starts unknown, so for count 2 ids[0] gets the method's id, ids[1] stays
    // DISPID_UNKNOWN and the call reports DISP_E_UNKNOWNNAME.
    std::fill_n(ids, count, DISPID_UNKNOWN);
    const std::string name = automation::utf8_text(names[0]);
    automation::DISPID id = DISPID_UNKNOWN;
    if (FAILED(inner_->GetIDsOfNames(name, &id))) return DISP_E_UNKNOWNNAME;
    ids[0] = id;
    return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
  }

  ::HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception,
                                     UINT* argument_error) override {
    // A pure property put is rejected; a call flagged as method or get is handled the same way.
    if ((flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0) return DISP_E_MEMBERNOTFOUND;
    const automation::MethodInfo* method = find_method(id);
    if (method == nullptr) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr) return E_INVALIDARG;
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    // The argument count must match the declared parameters exactly, so no parameter can be left
    // out.
    if (params->cArgs != method->params.size()) return DISP_E_BADPARAMCOUNT;
    std::vector<Variant> args(params->cArgs);
    for (UINT i = 0; i < params->cArgs; ++i) {  // the host passes the last argument first
      // With three arguments, i = 0 reads rgvarg[2], so args ends up in the method's declared
      // order.
      const UINT from = params->cArgs - 1 - i;
      const ::HRESULT hr = to_argument(params->rgvarg[from], method->params[i].type, args[i]);
      if (FAILED(hr)) {
        // argument_error gives the position in the host's reversed array, which is how the host
        // indexes its arguments.
        if (argument_error != nullptr) *argument_error = from;
        return hr;
      }
    }
    Variant value;
    ::HRESULT hr = inner_->Invoke(id, args, &value);
    // The result is converted only on success and only when the caller asked for one.
    if (SUCCEEDED(hr) && result != nullptr) hr = to_result(value, *result);
    if (hr == E_OUTOFMEMORY && exception != nullptr) {  // the host raises it as a script error
      *exception = EXCEPINFO{};
      exception->scode = E_OUTOFMEMORY;
      return DISP_E_EXCEPTION;
    }
    return hr;
  }

 private:
  ~DispatchBridge() = default;

  // Searches the interface's methods linearly by dispid; an unknown id yields null, which Invoke
  // reports as DISP_E_MEMBERNOTFOUND.
  const automation::MethodInfo* find_method(DISPID id) const {
    const auto& methods = interface_.methods;
    const auto it = std::find_if(methods.begin(), methods.end(),
                                 [id](const automation::MethodInfo& m) { return m.dispid == id; });
    return it == methods.end() ? nullptr : &*it;
  }

  static ::HRESULT type_info_of(const GUID& guid, ITypeInfo** info) {
    ITypeLib* library = module_type_library();
    if (library == nullptr) return TYPE_E_CANTLOADLIBRARY;
    return library->GetTypeInfoOfGuid(guid, info);
  }

  ComPtr<automation::IDispatch> inner_;
  automation::Guid clsid_;
  const automation::InterfaceInfo& interface_;
  // Starts at 1 for the reference that new_bridge hands out.
  std::atomic<ULONG> references_{1};
};

// An object without a dispatch interface (the property page): only its identity is bridged.
class UnknownBridge final : public ::IUnknown {
 public:
  explicit UnknownBridge(automation::IUnknown* inner) : inner_(inner) {}
  UnknownBridge(const UnknownBridge&) = delete;
  UnknownBridge& operator=(const UnknownBridge&) = delete;

  ::HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = iid == IID_IUnknown ? this : nullptr;
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  ~UnknownBridge() = default;
  ComPtr<automation::IUnknown> inner_;
  std::atomic<ULONG> references_{1};
};

// The bridge for `object`, holding one reference; null when memory ran out.
::IUnknown* new_bridge(automation::IUnknown& object, const automation::Guid& clsid) {
  ComPtr<automation::IDispatch> dispatch;
  const automation::TypeLibrary* library = nullptr;
  // An object without a framework IDispatch, without a type library, or whose class has no default
  // interface there falls through to the identity-only bridge.
  if (SUCCEEDED(object.QueryInterface(automation::IDispatch::iid, dispatch.put_void())) &&
      SUCCEEDED(dispatch->GetTypeLib(&library))) {
    if (const auto* interface_info = default_interface(*library, clsid)) {
      // A failed allocation returns null, which bridge_object reports as E_OUTOFMEMORY.
      return static_cast<::IDispatch*>(
          new (std::nothrow) DispatchBridge(std::move(dispatch), clsid, *interface_info));
    }
  }
  object.AddRef();
  auto* bridge = new (std::nothrow) UnknownBridge(&object);
  // The reference taken above is dropped again when the bridge cannot be allocated.
  if (bridge == nullptr) object.Release();
  return bridge;
}

}  // namespace

automation::HRESULT bridge_object(automation::IUnknown& object, const automation::Guid& clsid,
                                  const automation::Guid& iid, void** out) {
  ::IUnknown* bridge = new_bridge(object, clsid);
  if (bridge == nullptr) return E_OUTOFMEMORY;
  const ::HRESULT hr = bridge->QueryInterface(automation::to_system(iid), out);
  // The creation reference is dropped after the query, so on success the caller's reference keeps
  // the bridge alive, and on failure the bridge is destroyed.
  bridge->Release();
  return hr;
}

}  // namespace tarn::platform::framework
