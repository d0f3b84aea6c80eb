// The control in a container that is not ours: the system's ATL host window ("AtlAxWin") creates
// it by its ProgID, embeds it in place and hands out its IDispatch, as a page or a form does. The
// program calls methods through the host on the virtual reader's port, checks the control's window
// (a child of the host's, painted with what the control draws, resized with the host), activates
// it for the user's input through the client site the host gave it and, once the host is gone,
// checks that the module may be unloaded. Each step is printed; before the card is taken in,
// "waiting for the card" (the card is then put into the reader). Exit status 0 when every step
// succeeded. The control must be registered.
//
//   atl_host PORT
#include <cstdio>
#include <string>
#include <vector>

// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
// clang-format on

#include "released.h"

namespace {

using AxWinInitFn = BOOL(WINAPI*)();
using AxGetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);
using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();

bool failed = false;

bool step(const char* what, bool ok, const std::string& detail = {}) {
  std::printf("%-4s %s%s%s\n", ok ? "ok" : "FAIL", what, detail.empty() ? "" : ": ",
              detail.c_str());
  std::fflush(stdout);
  failed = failed || !ok;
  return ok;
}

// Handles what is waiting for the thread's windows (painting, sizes, the host's own messages).
void pump() {
  MSG message;
  for (int round = 0; round < 20; ++round) {
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::Sleep(10);
  }
}

// Calls method `name` with `args` (first argument first) through the host's IDispatch.
HRESULT call(IDispatch* control, const wchar_t* name, std::vector<VARIANT> args, VARIANT& result) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  ::VariantInit(&result);
  HRESULT hr = control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  hr = control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                       nullptr, nullptr);
  for (VARIANT& arg : args) ::VariantClear(&arg);
  return hr;
}

VARIANT text(const std::wstring& value) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = ::SysAllocString(value.c_str());
  return v;
}

// A card method on the port: its one-byte answer, or -1 when the call failed.
int card_method(IDispatch* control, const wchar_t* name, const std::wstring& port) {
  VARIANT result;
  const HRESULT hr = call(control, name, {text(port)}, result);
  const int answer = SUCCEEDED(hr) && result.vt == VT_UI1 ? result.bVal : -1;
  ::VariantClear(&result);
  return answer;
}

std::string hex(long value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "0x%lX", static_cast<unsigned long>(value));
  return digits;
}

std::string size_text(const RECT& rect) {
  return std::to_string(rect.right - rect.left) + " x " + std::to_string(rect.bottom - rect.top);
}

// The host and the control's window inside it: the control's window fills the host's.
HWND control_window(IUnknown* control) {
  Released<IOleInPlaceObject> in_place;
  HWND window = nullptr;
  if (SUCCEEDED(control->QueryInterface(IID_IOleInPlaceObject, in_place.out())))
    in_place->GetWindow(&window);
  return window;
}

bool fills(HWND control, HWND host) {
  RECT inner{}, outer{};
  ::GetClientRect(control, &inner);
  ::GetClientRect(host, &outer);
  return inner.right == outer.right && inner.bottom == outer.bottom;
}

// What the control draws: a white field and the outline of the ellipse that fills it.
bool shows_its_drawing(HWND window) {
  RECT client{};
  ::GetClientRect(window, &client);
  const HDC dc = ::GetDC(window);
  const COLORREF corner = ::GetPixel(dc, 1, 1);
  const COLORREF left_edge = ::GetPixel(dc, 0, client.bottom / 2);
  ::ReleaseDC(window, dc);
  return corner == RGB(255, 255, 255) && left_edge == RGB(0, 0, 0);
}

void embed(const std::wstring& port, HWND frame, HWND& inner_window) {
  const HWND host = ::CreateWindowExW(0, L"AtlAxWin", L"Corvi.CorviCtrl.1", WS_CHILD | WS_VISIBLE,
                                      0, 0, 240, 120, frame, nullptr, nullptr, nullptr);
  if (!step("AtlAxWin window with the ProgID Corvi.CorviCtrl.1", host != nullptr)) return;
  pump();
  const HMODULE atl = ::GetModuleHandleW(L"atl.dll");
  const auto get_control = reinterpret_cast<AxGetControlFn>(
      reinterpret_cast<void*>(::GetProcAddress(atl, "AtlAxGetControl")));
  Released<IUnknown> control;
  if (step("the host holds the control", get_control != nullptr &&
                                             SUCCEEDED(get_control(host, &control.p)) &&
                                             control.p != nullptr)) {
    Released<IDispatch> dispatch;
    if (step("its IDispatch", SUCCEEDED(control->QueryInterface(IID_IDispatch, dispatch.out())))) {
      VARIANT version;
      const HRESULT hr = call(dispatch.p, L"GetOcxVersion", {}, version);
      const bool ok =
          SUCCEEDED(hr) && version.vt == VT_BSTR && std::wstring(version.bstrVal) == L"1.0.0.4";
      step("GetOcxVersion is 1.0.0.4", ok, SUCCEEDED(hr) ? "" : hex(hr));
      ::VariantClear(&version);
      std::printf("waiting for the card\n");
      std::fflush(stdout);
      const int entered = card_method(dispatch.p, L"EnterCard", port);
      step("EnterCard takes the card in (0x30)", entered == 0x30, hex(entered));
      const int moved = card_method(dispatch.p, L"MoveCard", port);
      step("MoveCard gives it back (0x30)", moved == 0x30, hex(moved));
    }
    inner_window = control_window(control.p);
    step("the control is active in place in a window of its own inside the host's",
         inner_window != nullptr && ::GetParent(inner_window) == host &&
             ::IsWindowVisible(inner_window));
    if (inner_window != nullptr) {
      ::RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      pump();
      step("its window shows what the control draws", shows_its_drawing(inner_window));
      step("it fills the host's window", fills(inner_window, host));
      ::MoveWindow(host, 0, 0, 320, 200, TRUE);
      pump();
      RECT resized{};
      ::GetClientRect(inner_window, &resized);
      step("resized with the host", fills(inner_window, host), size_text(resized));
      step("and painted again at the new size", shows_its_drawing(inner_window));
    }
    Released<IOleObject> object;
    Released<IOleClientSite> site;
    const bool has_site = SUCCEEDED(control->QueryInterface(IID_IOleObject, object.out())) &&
                          SUCCEEDED(object->GetClientSite(&site.p)) && site.p != nullptr;
    step("the host gave it a client site", has_site);
    if (has_site) {
      const HRESULT hr = object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site.p, 0, host, nullptr);
      step("activated for the user's input", hr == S_OK, hex(hr));
    }
  }
  control.reset();
  ::DestroyWindow(host);
  pump();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: atl_host PORT\n");
    return 2;
  }
  const std::string port_name = argv[1];
  const std::wstring port(port_name.begin(), port_name.end());
  if (!step("OLE initialised", SUCCEEDED(::OleInitialize(nullptr)))) return 1;
  const HMODULE atl = ::LoadLibraryW(L"atl.dll");
  const auto init = atl != nullptr ? reinterpret_cast<AxWinInitFn>(reinterpret_cast<void*>(
                                         ::GetProcAddress(atl, "AtlAxWinInit")))
                                   : nullptr;
  if (!step("the system's ATL host (atl.dll, AtlAxWinInit)", init != nullptr && init())) return 1;
  const HWND frame = ::CreateWindowExW(0, L"STATIC", L"ATL host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                       0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  if (!step("a top-level window", frame != nullptr)) return 1;
  HWND inner_window = nullptr;
  embed(port, frame, inner_window);
  step("the control's window is gone with the host",
       inner_window == nullptr || !::IsWindow(inner_window));
  ::DestroyWindow(frame);
  pump();
  const HMODULE corvi = ::GetModuleHandleW(L"Corvi.ocx");
  const auto can_unload =
      corvi != nullptr ? reinterpret_cast<CanUnloadNowFn>(
                             reinterpret_cast<void*>(::GetProcAddress(corvi, "DllCanUnloadNow")))
                       : nullptr;
  step("Corvi.ocx may be unloaded: DllCanUnloadNow answers S_OK",
       can_unload != nullptr && can_unload() == S_OK);
  ::OleUninitialize();
  std::printf("%s\n", failed ? "FAILED" : "passed");
  return failed ? 1 : 0;
}
