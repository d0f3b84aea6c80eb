// The bridge's connection point (see win32_control_bridge.h): containers connect their sinks to
// the event interface of the type library; the control raises no event, so the sinks are only
// kept until they are unadvised.
#include <algorithm>
#include <new>

#include "framework/win32_control_bridge.h"
#include "framework/win32_system_object.h"
// clang-format off
#include <olectl.h>
// clang-format on

namespace tarn::platform::framework {
namespace {

// The container's points, one after the other: here the only one.
class PointList final : public SystemObject<::IEnumConnectionPoints> {
 public:
  // Takes a reference on the point, which forwards to the bridge, so the bridge stays alive while
  // any enumerator exists; the destructor gives it back. position_ is 0 before the single point
  // has been handed out and 1 after.
  PointList(EventPoint& point, ULONG position) : point_(point), position_(position) {
    point_.AddRef();
  }
  ~PointList() override { point_.Release(); }

  ::HRESULT STDMETHODCALLTYPE Next(ULONG count, ::IConnectionPoint** points,
                                   ULONG* fetched) override {
    // Following the enumerator contract, a caller may leave fetched null only when it asks for at
    // most one item.
    if (points == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG given = 0;
    // The point is given at most once until Reset: Next(2, …) from position 0 fills one slot, sets
    // fetched to 1 and returns S_FALSE because fewer were given than asked; a later call gives
    // none.
    if (count > 0 && position_ == 0) {
      points[given++] = &point_;
      // Each returned point carries its own reference for the caller to release.
      point_.AddRef();
      position_ = 1;
    }
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  ::HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // Since position_ is only ever 0 or 1, at most 1 - position_ items remain: Skip(3) from 0
    // moves to 1 and returns S_FALSE.
    const ULONG skipped = std::min<ULONG>(count, 1 - position_);
    position_ += skipped;
    return skipped == count ? S_OK : S_FALSE;
  }
  ::HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE Clone(::IEnumConnectionPoints** copy) override {
    // The copy starts at this enumerator's position and then moves independently of it.
    if (copy == nullptr) return E_POINTER;
    *copy = new (std::nothrow) PointList(point_, position_);
    return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  EventPoint& point_;
  ULONG position_;
};

}  // namespace

// Drops the references Advise kept for sinks that were never unadvised.
EventPoint::~EventPoint() {
  for (const auto& [cookie, sink] : sinks_) sink->Release();
}

::HRESULT EventPoint::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid != IID_IUnknown && iid != IID_IConnectionPoint) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  *out = static_cast<::IConnectionPoint*>(this);
  AddRef();
  return S_OK;
}

// The point keeps no count of its own: its references are the bridge's, so holding the point keeps
// the whole bridge alive.
ULONG EventPoint::AddRef() {
  return static_cast<::IDispatch&>(bridge_).AddRef();
}

ULONG EventPoint::Release() {
  return static_cast<::IDispatch&>(bridge_).Release();
}

::HRESULT EventPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = automation::to_system(iid_);
  return S_OK;
}

::HRESULT EventPoint::GetConnectionPointContainer(::IConnectionPointContainer** container) {
  if (container == nullptr) return E_POINTER;
  *container = &bridge_;
  // The container is returned with a reference the caller must release.
  bridge_.AddRef();
  return S_OK;
}

// The sink must answer the event interface (or IDispatch, which dispatch interfaces are called
// through).
::HRESULT EventPoint::Advise(::IUnknown* sink, DWORD* cookie) {
  // The cookie is zeroed before any check, so a failed call never leaves an earlier value behind.
  if (cookie != nullptr) *cookie = 0;
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  ::IUnknown* held = nullptr;
  // The event interface is tried first, then IDispatch; the reference from whichever query
  // succeeded is the one kept in sinks_ until Unadvise or destruction.
  if (FAILED(sink->QueryInterface(automation::to_system(iid_), reinterpret_cast<void**>(&held))) &&
      FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&held))))
    return CONNECT_E_CANNOTCONNECT;
  *cookie = next_cookie_++;
  sinks_.emplace(*cookie, held);
  return S_OK;
}

::HRESULT EventPoint::Unadvise(DWORD cookie) {
  const auto it = sinks_.find(cookie);
  // An unknown or already unadvised cookie fails without touching any other sink.
  if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
  ::IUnknown* sink = it->second;
  // The entry leaves the map before its reference is dropped.
  sinks_.erase(it);
  sink->Release();
  return S_OK;
}

::HRESULT EventPoint::EnumConnections(::IEnumConnections** connections) {
  if (connections != nullptr) *connections = nullptr;
  // Connections cannot be listed; the out pointer is still nulled so the caller never releases an
  // uninitialised value.
  return E_NOTIMPL;
}

::HRESULT ControlBridge::EnumConnectionPoints(::IEnumConnectionPoints** points) {
  // Each new enumerator starts before the single point.
  if (points == nullptr) return E_POINTER;
  *points = new (std::nothrow) PointList(events_, 0);
  return *points != nullptr ? S_OK : E_OUTOFMEMORY;
}

::HRESULT ControlBridge::FindConnectionPoint(REFIID iid, ::IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = nullptr;
  // A default-constructed Guid on the point means it has no event interface, so every lookup
  // fails; otherwise only the exact event interface id finds it.
  if (events_.iid() == automation::Guid{} || automation::from_system(iid) != events_.iid())
    return CONNECT_E_NOCONNECTION;
  *point = &events_;
  events_.AddRef();
  return S_OK;
}

}  // namespace tarn::platform::framework
