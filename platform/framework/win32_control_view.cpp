// The bridge's safety, persistence and drawing (see win32_control_bridge.h).
#include <vector>

#include "framework/drawing.h"
#include "framework/prop_exchange.h"
#include "framework/win32_control_bridge.h"

namespace tarn::platform::framework {
namespace {

// The two options reported for every interface the bridge answers, and the only ones a host may
// enable.
constexpr DWORD kSafeOptions =
    INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

// Whether the bridge answers `iid` (the interfaces whose safety a host may ask about).
bool answers(::IDispatch& bridge, REFIID iid) {
  // Probes with QueryInterface and releases at once, so asking about an interface leaves the
  // reference count unchanged.
  void* probe = nullptr;
  if (FAILED(bridge.QueryInterface(iid, &probe))) return false;
  static_cast<::IUnknown*>(probe)->Release();
  return true;
}

// The surface as a top-down 32-bit bitmap (blue, green, red, unused).
std::vector<std::uint32_t> bitmap_of(const Surface& surface) {
  std::vector<std::uint32_t> bits;
  bits.reserve(static_cast<std::size_t>(surface.width()) * surface.height());
  for (int y = 0; y < surface.height(); ++y) {
    for (int x = 0; x < surface.width(); ++x) {
      const Color c = surface.pixel(x, y);
      // Red in bits 16 to 23 and blue in bits 0 to 7 puts blue first in memory on little-endian
      // Windows, the layout of a 32-bit BI_RGB bitmap; the top byte stays zero.
      bits.push_back(std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b);
    }
  }
  return bits;
}

}  // namespace

::HRESULT ControlBridge::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) {
  if (supported == nullptr || enabled == nullptr) return E_POINTER;
  // Interfaces the bridge does not answer are refused before either out value is written.
  if (!answers(*this, iid)) return E_NOINTERFACE;
  *supported = kSafeOptions;
  *enabled = kSafeOptions;
  return S_OK;
}

::HRESULT ControlBridge::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) {
  if (!answers(*this, iid)) return E_NOINTERFACE;
  // Fails only when a bit that is both masked and enabled lies outside kSafeOptions; any request
  // that only disables options succeeds.
  return (mask & enabled & ~kSafeOptions) == 0 ? S_OK : E_FAIL;
}

::HRESULT ControlBridge::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = automation::to_system(clsid_);
  return S_OK;
}

::HRESULT ControlBridge::InitNew() {
  return persist_->InitNew();
}

// Values the bag lacks, or that are not numbers, keep their defaults; the control's property
// names are those it writes when saving.
::HRESULT ControlBridge::Load(::IPropertyBag* bag, ::IErrorLog* log) {
  if (bag == nullptr) return E_POINTER;
  PropertyBag values;
  // The names come from the control's current save, so only properties it already has are asked
  // for; other entries in the bag are ignored.
  for (const auto& [name, unused] : properties()) {
    VARIANT value;
    ::VariantInit(&value);
    // VT_UI4 tells the bag which type is wanted, but the value is still converted in place below
    // because a bag may return another type, such as a string.
    value.vt = VT_UI4;
    const std::wstring wide_name = automation::wide_text(name);
    if (SUCCEEDED(bag->Read(wide_name.c_str(), &value, log)) &&
        SUCCEEDED(::VariantChangeType(&value, &value, 0, VT_UI4))) {
      values[name] = value.ulVal;
    }
    ::VariantClear(&value);
  }
  return persist_->Load(values);
}

::HRESULT ControlBridge::Save(::IPropertyBag* bag, BOOL, BOOL) {
  if (bag == nullptr) return E_POINTER;
  PropertyBag values;
  if (FAILED(persist_->Save(values))) return E_FAIL;
  for (const auto& [name, number] : values) {
    VARIANT value;
    ::VariantInit(&value);
    value.vt = VT_UI4;
    value.ulVal = number;
    const ::HRESULT hr = bag->Write(automation::wide_text(name).c_str(), &value);
    // The first failed write stops saving and its code is returned; properties written before it
    // stay in the bag.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The content aspect only, drawn at once (no continuation callback is needed).
::HRESULT ControlBridge::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc,
                              LPCRECTL bounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR),
                              ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (dc == nullptr || bounds == nullptr) return E_INVALIDARG;
  // Draws to the drawing DC; the information DC, target device and window bounds are not used.
  return draw(dc, *bounds);
}

::HRESULT ControlBridge::draw(HDC dc, const RECTL& bounds) {
  const LONG width = bounds.right - bounds.left;
  const LONG height = bounds.bottom - bounds.top;
  // Each side must be from 1 to 0x4000 pixels, which also bounds the surface's size; an empty or
  // inverted rectangle is refused.
  if (width <= 0 || height <= 0 || width > 0x4000 || height > 0x4000) return E_INVALIDARG;
  Surface surface(width, height);
  // The view draws at the surface's origin: bounds from (10, 20) to (110, 70) give a 100 by 50
  // surface that is then copied to (10, 20) on the DC.
  if (FAILED(view_->Draw(&surface, {0, 0, width, height}))) return E_FAIL;
  const std::vector<std::uint32_t> bits = bitmap_of(surface);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes row 0 of bits the top row, the order bitmap_of produces.
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const int copied = ::SetDIBitsToDevice(dc, bounds.left, bounds.top, width, height, 0, 0, 0,
                                         height, bits.data(), &info, DIB_RGB_COLORS);
  // SetDIBitsToDevice returns the number of scan lines copied, so anything short of every row
  // counts as failure.
  return copied == height ? S_OK : E_FAIL;
}

::HRESULT ControlBridge::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                     LOGPALETTE** palette) {
  if (palette != nullptr) *palette = nullptr;
  return S_FALSE;  // no particular palette
}

::HRESULT ControlBridge::Freeze(DWORD, LONG, void*, DWORD*) {
  return E_NOTIMPL;
}

::HRESULT ControlBridge::Unfreeze(DWORD) {
  return E_NOTIMPL;
}

::HRESULT ControlBridge::SetAdvise(DWORD, DWORD, IAdviseSink*) {
  // Advise sinks are not accepted, so a host cannot register for view changes here.
  return OLE_E_ADVISENOTSUPPORTED;
}

::HRESULT ControlBridge::GetAdvise(DWORD*, DWORD*, IAdviseSink**) {
  return E_NOTIMPL;
}

::HRESULT ControlBridge::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  // The object's extent is given for every aspect; the index and target device are ignored.
  return GetExtent(aspect, size);  // the same as the object's
}

}  // namespace tarn::platform::framework
