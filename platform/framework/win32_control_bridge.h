// On Windows, hosts speak the system's COM: an object made by this layer is handed to them inside
// a bridge that is a real COM object and keeps the object alive while it lives. A control's
// bridge answers
//   IDispatch          names and calls go to the control's dispatch map; arguments are converted
//                      to the types the map declares;
//   IProvideClassInfo  from the type library embedded in the module;
//   IObjectSafety      safe for scripting and for initialisation, as its categories say;
//   IPersistPropertyBag the control's property exchange, values as unsigned 32-bit numbers;
//   IPersistStreamInit the same properties in a stream (win32_control_stream.cpp);
//   IViewObject2       Draw: the control draws on a surface that is then copied to the device
//                      context; GetExtent (the other operations are not supported);
//   IOleObject, IOleInPlaceObject, IOleInPlaceActiveObject, IOleControl
//                      what a container (a page, a form) uses to embed it: a client site, the
//                      extent, activation in place in a child window of the container's window
//                      that shows what Draw draws, and close (win32_control_embedding.cpp);
//   IConnectionPointContainer
//                      one connection point, for the event interface of the type library, whose
//                      sinks are kept but never called: the control has no events
//                      (win32_control_events.cpp).
// Other objects (the property page) are bridged as plain IUnknown.
// Include this header after the layer's own headers (the system headers define macros).
#pragma once

#include <atomic>
#include <map>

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

class ControlBridge;

// The control's connection point for its event interface: part of the bridge, whose references it
// counts. Sinks are held until they are unadvised or the bridge goes.
class EventPoint final : public ::IConnectionPoint {
 public:
  EventPoint(ControlBridge& bridge, const automation::Guid& iid) : bridge_(bridge), iid_(iid) {}
  EventPoint(const EventPoint&) = delete;
  EventPoint& operator=(const EventPoint&) = delete;
  ~EventPoint();

  ::HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  ::HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  ::HRESULT STDMETHODCALLTYPE
  GetConnectionPointContainer(::IConnectionPointContainer** container) override;
  ::HRESULT STDMETHODCALLTYPE Advise(::IUnknown* sink, DWORD* cookie) override;
  ::HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  ::HRESULT STDMETHODCALLTYPE EnumConnections(::IEnumConnections** connections) override;

  const automation::Guid& iid() const { return iid_; }

 private:
  ControlBridge& bridge_;
  automation::Guid iid_;
  std::map<DWORD, ::IUnknown*> sinks_;
  DWORD next_cookie_ = 1;
};

class ControlBridge final : public ::IDispatch,
                            public ::IProvideClassInfo,
                            public ::IObjectSafety,
                            public ::IPersistPropertyBag,
                            public ::IPersistStreamInit,
                            public ::IViewObject2,
                            public ::IOleObject,
                            public ::IOleInPlaceObject,
                            public ::IOleInPlaceActiveObject,
                            public ::IOleControl,
                            public ::IConnectionPointContainer {
 public:
  // `dispatch`, `persist` and `view` are the control's interfaces, one reference each (adopted).
  // `events` is the IID of its event interface.
  ControlBridge(automation::IDispatch* dispatch, ModelPersist* persist, ModelView* view,
                const automation::Guid& clsid, const automation::InterfaceInfo& interface_info,
                const automation::Guid& events);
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

  // IObjectSafety, IPersistPropertyBag, IViewObject2 (win32_control_view.cpp)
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
  ::HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target,
                                        LPSIZEL size) override;

  // IPersistStreamInit (win32_control_stream.cpp)
  ::HRESULT STDMETHODCALLTYPE IsDirty() override;
  ::HRESULT STDMETHODCALLTYPE Load(::IStream* stream) override;
  ::HRESULT STDMETHODCALLTYPE Save(::IStream* stream, BOOL clear_dirty) override;
  ::HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;

  // IOleObject, IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject, IOleControl
  // (win32_control_embedding.cpp)
  ::HRESULT STDMETHODCALLTYPE SetClientSite(::IOleClientSite* site) override;
  ::HRESULT STDMETHODCALLTYPE GetClientSite(::IOleClientSite** site) override;
  ::HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override;
  ::HRESULT STDMETHODCALLTYPE Close(DWORD save_option) override;
  ::HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, ::IMoniker*) override;
  ::HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, ::IMoniker** moniker) override;
  ::HRESULT STDMETHODCALLTYPE InitFromData(::IDataObject*, BOOL, DWORD) override;
  ::HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, ::IDataObject** data) override;
  ::HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, ::IOleClientSite* site, LONG, HWND parent,
                                     LPCRECT position) override;
  ::HRESULT STDMETHODCALLTYPE EnumVerbs(::IEnumOLEVERB** verbs) override;
  ::HRESULT STDMETHODCALLTYPE Update() override;
  ::HRESULT STDMETHODCALLTYPE IsUpToDate() override;
  ::HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override;
  ::HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR* type) override;
  ::HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override;
  ::HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override;
  ::HRESULT STDMETHODCALLTYPE Advise(::IAdviseSink* sink, DWORD* connection) override;
  ::HRESULT STDMETHODCALLTYPE Unadvise(DWORD connection) override;
  ::HRESULT STDMETHODCALLTYPE EnumAdvise(::IEnumSTATDATA** advises) override;
  ::HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) override;
  ::HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override;
  ::HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
  ::HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override;
  ::HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
  ::HRESULT STDMETHODCALLTYPE UIDeactivate() override;
  ::HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override;
  ::HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override;
  ::HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG) override;
  ::HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override;
  ::HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override;
  ::HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, ::IOleInPlaceUIWindow*, BOOL) override;
  ::HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override;
  ::HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* info) override;
  ::HRESULT STDMETHODCALLTYPE OnMnemonic(MSG*) override;
  ::HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID) override;
  ::HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL) override;

  // IConnectionPointContainer (win32_control_events.cpp)
  ::HRESULT STDMETHODCALLTYPE EnumConnectionPoints(::IEnumConnectionPoints** points) override;
  ::HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, ::IConnectionPoint** point) override;

  // Draws the control into `bounds` of `dc` (the view's Draw and the window's painting).
  ::HRESULT draw(HDC dc, const RECTL& bounds);
  // The window was destroyed (by its parent, or by deactivation).
  void window_gone() { window_ = nullptr; }

 private:
  ~ControlBridge();

  // Activates the control in place in the window of `site`; with `ui` also for the user's input.
  ::HRESULT activate_in_place(::IOleClientSite* site, bool ui, HWND parent, LPCRECT position);
  // The control's properties, or sets one of them (win32_control_stream.cpp).
  PropertyBag properties();
  ::HRESULT set_property(const std::string& name, std::uint32_t value);

  automation::ComPtr<automation::IDispatch> dispatch_;
  automation::ComPtr<ModelPersist> persist_;
  automation::ComPtr<ModelView> view_;
  automation::Guid clsid_;
  const automation::InterfaceInfo& interface_;
  EventPoint events_;
  std::atomic<ULONG> references_{1};
  bool dirty_ = false;

  // The container: its client site, and while the control is active in place, its in-place site,
  // its frame (while active for the user's input) and the control's window.
  ::IOleClientSite* site_ = nullptr;
  ::IOleInPlaceSite* in_place_site_ = nullptr;
  ::IOleInPlaceFrame* frame_ = nullptr;
  ::IOleAdviseHolder* advise_holder_ = nullptr;
  HWND window_ = nullptr;
  bool ui_active_ = false;
};

}  // namespace tarn::platform::framework
