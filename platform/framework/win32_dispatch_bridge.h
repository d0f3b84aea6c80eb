// On Windows, hosts speak the system's COM: a control made by this layer is handed to them inside
// a bridge that is a real COM object. It answers IDispatch (names and calls go to the control's
// dispatch map; arguments are converted to the types the map declares) and IProvideClassInfo
// (from the type library embedded in the module), and keeps the control alive while it lives.
#pragma once

#include "automation/dispatch.h"

namespace tarn::platform::framework {

// A new bridge around `object` (of class `clsid`) answering `iid`: through `out`, one reference
// to the bridge, which holds its own reference to `object`. Objects without a dispatch interface
// are bridged as plain IUnknown.
automation::HRESULT bridge_object(automation::IUnknown& object, const automation::Guid& clsid,
                                  const automation::Guid& iid, void** out);

}  // namespace tarn::platform::framework
