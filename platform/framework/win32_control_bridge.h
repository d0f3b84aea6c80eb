// On Windows, hosts speak the system's COM: an object made by this layer is handed to them inside
// a bridge that is a real COM object and keeps the object alive while it lives. A control's
// bridge answers
//   IDispatch          names and calls go to the control's dispatch map; arguments are converted
//                      to the types the map declares;
//   IProvideClassInfo  from the type library embedded in the module;
//   IObjectSafety      safe for scripting and for initialisation, as its categories say;
//   IPersistPropertyBag the control's property exchange, values as unsigned 32-bit numbers;
//   IViewObject        Draw: the control draws on a surface that is then copied to the device
//                      context (the other operations are not supported).
// Other objects (the property page) are bridged as plain IUnknown.
// Include this header after the layer's own headers (the system headers define macros).
#pragma once

#include <atomic>

#include "automation/dispatch.h"
#include "framework/ole_interfaces.h"
// clang-format off
#include "automation/win32_system_types.h"
#include <oleauto.h>
#include <ocidl.h>
#include <objsafe.h>
// clang-format on

namespace tarn::platform::framework {

// A new bridge around `object` (of class `clsid`) answering `iid`: through `out`, one reference
// to the bridge, which holds its own reference to `object`.
automation::HRESULT bridge_object(automation::IUnknown& object, const automation::Guid& clsid,
                                  const automation::Guid& iid, void** out);

// This layer's interfaces of the same names (inside the bridge, the names are the system's).
using ModelPersist = IPersistPropertyBag;
using ModelView = IViewObject;

class ControlBridge final : public ::IDispatch,
                            public ::IProvideClassInfo,
                            public ::IObjectSafety,
                            public ::IPersistPropertyBag,
                            public ::IViewObject {
 public:
  // `dispatch`, `persist` and `view` are the control's interfaces, one reference each (adopted).
  ControlBridge(automation::IDispatch* dispatch, ModelPersist* persist, ModelView* view,
                const automation::Guid& clsid, const automation::InterfaceInfo& interface_info);
  ControlBridge(const ControlBridge&) = delete;
  ControlBridge& operator=(const ControlBridge&) = delete;

  // IUnknown
  ::HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch, IProvideClassInfo (win32_control_bridge.cpp)
  ::HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  ::HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override;
  ::HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override;
  ::HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override;
  ::HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception,
                                     UINT* argument_error) override;

  // IObjectSafety, IPersistPropertyBag, IViewObject (win32_control_view.cpp)
  ::HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID iid, DWORD* supported,
                                                        DWORD* enabled) override;
  ::HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID iid, DWORD mask,
                                                        DWORD enabled) override;
  ::HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  ::HRESULT STDMETHODCALLTYPE InitNew() override;
  ::HRESULT STDMETHODCALLTYPE Load(::IPropertyBag* bag, ::IErrorLog* log) override;
  ::HRESULT STDMETHODCALLTYPE Save(::IPropertyBag* bag, BOOL clear_dirty, BOOL save_all) override;
  ::HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG index, void* aspect_info,
                                   DVTARGETDEVICE* target, HDC target_dc, HDC dc, LPCRECTL bounds,
                                   LPCRECTL window_bounds,
                                   BOOL(STDMETHODCALLTYPE* keep_going)(ULONG_PTR),
                                   ULONG_PTR keep_going_argument) override;
  ::HRESULT STDMETHODCALLTYPE GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                          LOGPALETTE**) override;
  ::HRESULT STDMETHODCALLTYPE Freeze(DWORD, LONG, void*, DWORD*) override;
  ::HRESULT STDMETHODCALLTYPE Unfreeze(DWORD) override;
  ::HRESULT STDMETHODCALLTYPE SetAdvise(DWORD, DWORD, IAdviseSink*) override;
  ::HRESULT STDMETHODCALLTYPE GetAdvise(DWORD*, DWORD*, IAdviseSink**) override;

 private:
  ~ControlBridge();

  automation::ComPtr<automation::IDispatch> dispatch_;
  automation::ComPtr<ModelPersist> persist_;
  automation::ComPtr<ModelView> view_;
  automation::Guid clsid_;
  const automation::InterfaceInfo& interface_;
  std::atomic<ULONG> references_{1};
};

}  // namespace tarn::platform::framework
