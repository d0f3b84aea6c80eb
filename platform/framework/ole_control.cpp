/*
 * Implements the control's host-facing interfaces by delegating to the derived class. Dispatch
 * calls go to its dispatch map, type information comes from its type library, and drawing goes to
 * OnDraw through a CDC over the host's surface. InitNew, Load and Save all run DoPropExchange;
 * they differ only in whether the exchange loads from a bag, an empty one for InitNew, or saves
 * into one. Message boxes go to the client site that SetClientSite stored.
 */
#include "framework/ole_control.h"

namespace tarn::platform::framework {

using namespace automation;

HRESULT COleControl::QueryInterface(const Guid& iid, void** out) {
  // A query for the dispatch map's own interface IID is rewritten to IDispatch, so a host asking
  // for the dispinterface gets the IDispatch pointer.
  const bool dispinterface = iid == GetDispatchMap().interface_info().iid;
  return ComObject::QueryInterface(dispinterface ? IDispatch::iid : iid, out);
}

HRESULT COleControl::GetTypeLib(const TypeLibrary** library) {
  if (library == nullptr) return E_INVALIDARG;
  *library = &GetTypeLibrary();
  return S_OK;
}

HRESULT COleControl::GetIDsOfNames(std::string_view name, DISPID* id) {
  return GetDispatchMap().find(name, id);
}

HRESULT COleControl::Invoke(DISPID id, std::span<const Variant> args, Variant* result) {
  return GetDispatchMap().invoke(*this, id, args, result);
}

HRESULT COleControl::SetClientSite(IClientSite* site) {
  // Stored as a plain pointer, with no reference taken here.
  site_ = site;
  return S_OK;
}

HRESULT COleControl::Draw(Surface* surface, const CRect& bounds) {
  if (surface == nullptr) return E_INVALIDARG;
  CDC dc(*surface);
  // The whole bounds are passed as the invalid area as well, so the control repaints all of it.
  OnDraw(&dc, bounds, bounds);
  return S_OK;
}

HRESULT COleControl::InitNew() {
  OnResetState();
  return S_OK;
}

HRESULT COleControl::Load(const PropertyBag& bag) {
  CPropExchange px = CPropExchange::loading(bag);
  DoPropExchange(&px);
  return S_OK;
}

HRESULT COleControl::Save(PropertyBag& bag) {
  CPropExchange px = CPropExchange::saving(bag);
  DoPropExchange(&px);
  return S_OK;
}

int COleControl::ShowMessageBox(const std::string& text, std::uint32_t style) {
  return show_message_box(site_, text, module_name(), style);
}

void COleControl::DoPropExchange(CPropExchange* px) {
  // Entries missing from the bag load as 100 x 50.
  px->ExchangeULong("_ExtentX", extent_x_, kDefaultExtentX);
  px->ExchangeULong("_ExtentY", extent_y_, kDefaultExtentY);
}

void COleControl::OnResetState() {
  const PropertyBag empty;
  CPropExchange px = CPropExchange::loading(empty);
  DoPropExchange(&px);
}

bool COleControl::ExchangeVersion(CPropExchange* px, std::uint32_t default_version, bool convert) {
  std::uint32_t version = default_version;
  // Saving with convert false writes back the version that was loaded: with 1 loaded and a default
  // of 2, it writes 1. When nothing was loaded (0), or when convert is set, it writes
  // default_version.
  if (!px->IsLoading() && !convert && version_loaded_ != 0) version = version_loaded_;
  px->ExchangeULong("_Version", version, default_version);
  // Remembers the loaded version for a later save. A bag without "_Version" records
  // default_version.
  if (px->IsLoading()) version_loaded_ = version;
  return true;
}

}  // namespace tarn::platform::framework
