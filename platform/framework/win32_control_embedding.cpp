// The bridge in a container's window (see win32_control_bridge.h): the client site, the extent,
// activation in place in a child window that shows what Draw draws, and close.
#include <mutex>

#include "framework/win32_control_bridge.h"

namespace tarn::platform::framework {
namespace {

// The name registered and unregistered by WindowClass and used by activate_in_place.
constexpr wchar_t kWindowClass[] = L"CorviControlWindow";
// 25.4 mm times 100 gives 2540 hundredths of a millimetre per inch.
constexpr LONG kHimetricPerInch = 2540;

// Releases and nulls the pointer, so a second call does nothing.
template <class T>
void release(T*& held) {
  if (held != nullptr) held->Release();
  held = nullptr;
}

// The caller gets its own reference; a null held pointer gives null and S_OK.
template <class T>
::HRESULT hand_out(T* held, T** out) {
  if (out == nullptr) return E_POINTER;
  *out = held;
  if (held != nullptr) held->AddRef();
  return S_OK;
}

// The module holding this code, found from the address of this function; its reference count is
// not raised, so this does not keep the module loaded. On failure it stays null.
HINSTANCE this_module() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

// Declared ahead so that WindowClass can register it.
LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The window class is registered while a window of it exists, so that the module can be unloaded
// (and loaded again elsewhere) between two activations.
class WindowClass {
 public:
  // The first window registers the class; the count rises only when registration succeeded. The
  // lock keeps two activations from registering it at once.
  static bool acquire() {
    const std::lock_guard lock(mutex_);
    if (windows_ == 0) {
      WNDCLASSEXW description{};
      description.cbSize = sizeof description;
      description.style = CS_HREDRAW | CS_VREDRAW;
      description.lpfnWndProc = window_procedure;
      description.hInstance = this_module();
      description.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
      description.lpszClassName = kWindowClass;
      if (::RegisterClassExW(&description) == 0) return false;
    }
    ++windows_;
    return true;
  }
  // The last window unregisters the class; with a count of zero, nothing happens.
  static void release() {
    const std::lock_guard lock(mutex_);
    if (windows_ > 0 && --windows_ == 0) ::UnregisterClassW(kWindowClass, this_module());
  }

 private:
  static inline std::mutex mutex_;
  static inline int windows_ = 0;
};

// The pointer stored at WM_NCCREATE; before that, and after WM_NCDESTROY, the user data is zero
// and this gives null.
ControlBridge* bridge_of(HWND window) {
  return reinterpret_cast<ControlBridge*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // lpCreateParams is the bridge passed to CreateWindowExW in activate_in_place.
    case WM_NCCREATE: {
      const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
      break;
    }
    case WM_ERASEBKGND:
      return 1;  // painting covers the whole window
    // BeginPaint and EndPaint are paired even without a bridge, so the update region is validated
    // and WM_PAINT is not sent again.
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = ::BeginPaint(window, &paint);
      RECT client{};
      ::GetClientRect(window, &client);
      if (ControlBridge* bridge = bridge_of(window); bridge != nullptr && dc != nullptr)
        bridge->draw(dc, {client.left, client.top, client.right, client.bottom});
      ::EndPaint(window, &paint);
      return 0;
    }
    // The window's last message: the bridge forgets the handle, the pointer is removed, and the
    // class count taken in activate_in_place is given back.
    case WM_NCDESTROY:
      if (ControlBridge* bridge = bridge_of(window)) bridge->window_gone();
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      WindowClass::release();
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// Pixels of the screen to HIMETRIC (hundredths of a millimetre) and back.
LONG pixels_per_inch(bool horizontal) {
  // The screen's DPI on the chosen axis, or 96 when no screen DC is available or the value is not
  // positive.
  const HDC screen = ::GetDC(nullptr);
  const int dpi =
      screen != nullptr ? ::GetDeviceCaps(screen, horizontal ? LOGPIXELSX : LOGPIXELSY) : 96;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// MulDiv rounds to nearest: 100 pixels at 96 DPI give 100 × 2540 / 96 = 2645.8, so 2646.
LONG to_himetric(std::uint32_t pixels, bool horizontal) {
  return ::MulDiv(static_cast<int>(pixels), kHimetricPerInch, pixels_per_inch(horizontal));
}

// The reverse: 2646 at 96 DPI gives 2646 × 96 / 2540 = 100.006, so 100 pixels.
std::uint32_t to_pixels(LONG himetric, bool horizontal) {
  return static_cast<std::uint32_t>(
      ::MulDiv(himetric, pixels_per_inch(horizontal), kHimetricPerInch));
}

}  // namespace

// The client site is held until it is taken back; taking it back ends the activation.
::HRESULT ControlBridge::SetClientSite(::IOleClientSite* site) {
  // Deactivation comes first, while the old site is still held, so the in-place site obtained
  // through it is released before it.
  if (site == nullptr) InPlaceDeactivate();
  // The new site is AddRef'd before the old one is released, so passing the same site again does
  // not free it.
  if (site != nullptr) site->AddRef();
  release(site_);
  site_ = site;
  return S_OK;
}

::HRESULT ControlBridge::GetClientSite(::IOleClientSite** site) {
  return hand_out(site_, site);
}

::HRESULT ControlBridge::SetHostNames(LPCOLESTR, LPCOLESTR) {
  // The names are not used.
  return S_OK;
}

// The control's properties change only through the container, which saves them itself.
::HRESULT ControlBridge::Close(DWORD) {
  // The save option is ignored; advise sinks are told of the close after the window is gone.
  InPlaceDeactivate();
  if (advise_holder_ != nullptr) advise_holder_->SendOnClose();
  return S_OK;
}

::HRESULT ControlBridge::SetMoniker(DWORD, ::IMoniker*) {
  return E_NOTIMPL;
}

::HRESULT ControlBridge::GetMoniker(DWORD, DWORD, ::IMoniker** moniker) {
  // The out pointer is nulled even though the operation is not implemented.
  if (moniker != nullptr) *moniker = nullptr;
  return E_NOTIMPL;
}

::HRESULT ControlBridge::InitFromData(::IDataObject*, BOOL, DWORD) {
  return E_NOTIMPL;
}

::HRESULT ControlBridge::GetClipboardData(DWORD, ::IDataObject** data) {
  if (data != nullptr) *data = nullptr;
  return E_NOTIMPL;
}

// Showing, opening and the primary verb all activate the control in place: it has no window of
// its own to open.
::HRESULT ControlBridge::DoVerb(LONG verb, LPMSG, ::IOleClientSite* site, LONG, HWND parent,
                                LPCRECT position) {
  // Without a site in the call, the one from SetClientSite is used.
  if (site == nullptr) site = site_;
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_OPEN:
    case OLEIVERB_INPLACEACTIVATE:
      return activate_in_place(site, false, parent, position);
    case OLEIVERB_UIACTIVATE:
      return activate_in_place(site, true, parent, position);
    case OLEIVERB_HIDE:
      if (window_ != nullptr) ::ShowWindow(window_, SW_HIDE);
      return S_OK;
    default:
      // Other negative verbs are not implemented; non-negative ones fall to the primary verb.
      if (verb < 0) return E_NOTIMPL;
      // An unknown verb of the container's menu: the primary verb, and the container is told.
      const ::HRESULT hr = activate_in_place(site, false, parent, position);
      return FAILED(hr) ? hr : OLEOBJ_S_INVALIDVERB;
  }
}

::HRESULT ControlBridge::activate_in_place(::IOleClientSite* site, bool ui, HWND parent,
                                           LPCRECT position) {
  // When a window already exists, the steps below only show it and, if asked, activate it for
  // input.
  if (window_ == nullptr) {
    if (site == nullptr) return E_UNEXPECTED;
    ::IOleInPlaceSite* in_place = nullptr;
    if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&in_place))))
      return E_NOINTERFACE;
    // Anything other than S_OK, S_FALSE included, is a refusal.
    if (in_place->CanInPlaceActivate() != S_OK) {
      in_place->Release();
      return E_FAIL;
    }
    // The site is told before the window exists; each failure path below undoes this with
    // OnInPlaceDeactivate.
    in_place->OnInPlaceActivate();
    ::IOleInPlaceUIWindow* document = nullptr;
    // The given position is only a starting value; GetWindowContext replaces it with the site's
    // rectangle.
    RECT place = position != nullptr ? *position : RECT{};
    RECT clip{};
    OLEINPLACEFRAMEINFO frame_info{};
    frame_info.cb = sizeof frame_info;
    HWND site_window = nullptr;
    // The site's own window takes precedence over the parent passed in.
    if (SUCCEEDED(in_place->GetWindow(&site_window)) && site_window != nullptr)
      parent = site_window;
    // The frame may stay null; the document window is released at once because nothing here uses
    // it.
    if (FAILED(in_place->GetWindowContext(&frame_, &document, &place, &clip, &frame_info)))
      frame_ = nullptr;
    release(document);
    // Without a parent or a registered class, everything taken so far is given back in reverse
    // order.
    if (parent == nullptr || !WindowClass::acquire()) {
      release(frame_);
      in_place->OnInPlaceDeactivate();
      in_place->Release();
      return E_FAIL;
    }
    // Created hidden (no WS_VISIBLE) and shown below; `this` travels to WM_NCCREATE, which stores
    // it for painting.
    window_ = ::CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_CLIPSIBLINGS, place.left,
                                place.top, place.right - place.left, place.bottom - place.top,
                                parent, nullptr, this_module(), this);
    if (window_ == nullptr) {
      WindowClass::release();
      release(frame_);
      in_place->OnInPlaceDeactivate();
      in_place->Release();
      return E_FAIL;
    }
    // The reference from QueryInterface is kept; InPlaceDeactivate releases it.
    in_place_site_ = in_place;
  }
  ::ShowWindow(window_, SW_SHOWNA);
  // Activation for input happens once: the site is told, the frame gets this as its active object,
  // and the window takes the focus.
  if (ui && !ui_active_) {
    ui_active_ = true;
    in_place_site_->OnUIActivate();
    if (frame_ != nullptr) frame_->SetActiveObject(this, nullptr);
    ::SetFocus(window_);
  }
  return S_OK;
}

::HRESULT ControlBridge::EnumVerbs(::IEnumOLEVERB** verbs) {
  if (verbs != nullptr) *verbs = nullptr;
  // OLE_S_USEREG tells the caller to read the verbs from the registry.
  return OLE_S_USEREG;
}

::HRESULT ControlBridge::Update() {
  return S_OK;
}

::HRESULT ControlBridge::IsUpToDate() {
  return S_OK;
}

::HRESULT ControlBridge::GetUserClassID(CLSID* clsid) {
  // The same CLSID GetClassID gives.
  return GetClassID(clsid);
}

::HRESULT ControlBridge::GetUserType(DWORD, LPOLESTR* type) {
  if (type != nullptr) *type = nullptr;
  // As for verbs, the user type is to be read from the registry.
  return OLE_S_USEREG;
}

// The extent is the control's own, kept in pixels among its properties.
::HRESULT ControlBridge::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  // The sizes are HIMETRIC and must be positive.
  if (size == nullptr || size->cx <= 0 || size->cy <= 0) return E_INVALIDARG;
  // X is stored first; if it fails Y is left alone, and if Y fails X keeps its new value. For
  // example, 2646 HIMETRIC at 96 DPI is stored as 100 pixels.
  const ::HRESULT hr = set_property("_ExtentX", to_pixels(size->cx, true));
  return FAILED(hr) ? hr : set_property("_ExtentY", to_pixels(size->cy, false));
}

::HRESULT ControlBridge::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (size == nullptr) return E_POINTER;
  // The property bag is read on each call; both extents must be present, or E_FAIL.
  const PropertyBag values = properties();
  const auto x = values.find("_ExtentX");
  const auto y = values.find("_ExtentY");
  if (x == values.end() || y == values.end()) return E_FAIL;
  size->cx = to_himetric(x->second, true);
  size->cy = to_himetric(y->second, false);
  return S_OK;
}

::HRESULT ControlBridge::Advise(::IAdviseSink* sink, DWORD* connection) {
  if (sink == nullptr || connection == nullptr) return E_INVALIDARG;
  // The advise holder is created on the first Advise and kept until the bridge's destructor.
  if (advise_holder_ == nullptr && FAILED(::CreateOleAdviseHolder(&advise_holder_)))
    return E_OUTOFMEMORY;
  return advise_holder_->Advise(sink, connection);
}

::HRESULT ControlBridge::Unadvise(DWORD connection) {
  // Without a holder, no connection was ever made.
  if (advise_holder_ == nullptr) return OLE_E_NOCONNECTION;
  return advise_holder_->Unadvise(connection);
}

::HRESULT ControlBridge::EnumAdvise(::IEnumSTATDATA** advises) {
  if (advises == nullptr) return E_POINTER;
  *advises = nullptr;
  // Without a holder, the caller gets S_OK and a null enumerator.
  return advise_holder_ != nullptr ? advise_holder_->EnumAdvise(advises) : S_OK;
}

// As registered (MiscStatus).
::HRESULT ControlBridge::GetMiscStatus(DWORD aspect, DWORD* status) {
  if (status == nullptr) return E_POINTER;
  // Answered from the registry for this CLSID and aspect.
  return ::OleRegGetMiscStatus(automation::to_system(clsid_), aspect, status);
}

::HRESULT ControlBridge::SetColorScheme(LOGPALETTE*) {
  return E_NOTIMPL;
}

::HRESULT ControlBridge::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = window_;
  // While not active in place, the caller gets a null window and E_FAIL.
  return window_ != nullptr ? S_OK : E_FAIL;
}

::HRESULT ControlBridge::ContextSensitiveHelp(BOOL) {
  return E_NOTIMPL;
}

::HRESULT ControlBridge::InPlaceDeactivate() {
  // UIDeactivate runs first, while the frame and in-place site are still held, because it notifies
  // both.
  UIDeactivate();
  // DestroyWindow sends WM_NCDESTROY, which also gives back the window class count.
  if (window_ != nullptr) ::DestroyWindow(window_);  // its last message clears window_
  window_ = nullptr;
  release(frame_);
  if (in_place_site_ != nullptr) {
    ::IOleInPlaceSite* in_place = in_place_site_;
    // The member is cleared before the site is told, so a call back into InPlaceDeactivate finds
    // nothing left to deactivate.
    in_place_site_ = nullptr;
    in_place->OnInPlaceDeactivate();
    in_place->Release();
  }
  return S_OK;
}

::HRESULT ControlBridge::UIDeactivate() {
  // A repeated call does nothing.
  if (!ui_active_) return S_OK;
  ui_active_ = false;
  if (frame_ != nullptr) frame_->SetActiveObject(nullptr, nullptr);
  if (in_place_site_ != nullptr) in_place_site_->OnUIDeactivate(FALSE);
  return S_OK;
}

::HRESULT ControlBridge::SetObjectRects(LPCRECT position, LPCRECT) {
  if (position == nullptr) return E_INVALIDARG;
  // Moving is possible only while the window exists; the clip rectangle is ignored.
  if (window_ == nullptr) return OLE_E_NOT_INPLACEACTIVE;
  ::MoveWindow(window_, position->left, position->top, position->right - position->left,
               position->bottom - position->top, TRUE);
  return S_OK;
}

::HRESULT ControlBridge::ReactivateAndUndo() {
  return E_NOTIMPL;
}

::HRESULT ControlBridge::TranslateAccelerator(LPMSG) {
  // S_FALSE means the message was not translated.
  return S_FALSE;  // no accelerators
}

::HRESULT ControlBridge::OnFrameWindowActivate(BOOL) {
  return S_OK;
}

::HRESULT ControlBridge::OnDocWindowActivate(BOOL) {
  return S_OK;
}

::HRESULT ControlBridge::ResizeBorder(LPCRECT, ::IOleInPlaceUIWindow*, BOOL) {
  return S_OK;
}

::HRESULT ControlBridge::EnableModeless(BOOL) {
  return S_OK;
}

// No mnemonics and no accelerators; the ambient properties change nothing it shows.
::HRESULT ControlBridge::GetControlInfo(CONTROLINFO* info) {
  // The structure's other fields are left as the caller set them.
  if (info == nullptr) return E_POINTER;
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

::HRESULT ControlBridge::OnMnemonic(MSG*) {
  return S_OK;
}

::HRESULT ControlBridge::OnAmbientPropertyChange(DISPID) {
  return S_OK;
}

::HRESULT ControlBridge::FreezeEvents(BOOL) {
  return S_OK;
}

}  // namespace tarn::platform::framework
