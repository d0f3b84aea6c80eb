// The registry entries of a class, as the tree of keys and values its registration writes under
// HKEY_CLASSES_ROOT (the same on every platform; each platform's registration writes the tree):
//
//   <ProgID>                          @ = user type name;  CLSID\@ = {clsid}
//   CLSID\{clsid}                     @ = user type name;  ProgID\@ = <ProgID>
//     InprocServer32                  @ = module path;  ThreadingModel = "Apartment"
//     (controls) Control, ToolboxBitmap32 @ = "<module path>, <bitmap>", MiscStatus @ = "0",
//     MiscStatus\1 @ = "<misc status>", TypeLib @ = {libid}, Version @ = "<major>.<minor>"
#pragma once

#include <string>

#include "framework/registration.h"
#include "registry/key.h"

namespace tarn::platform::framework {

std::string clsid_key(const automation::Guid& clsid);
std::string version_text(std::uint16_t major, std::uint16_t minor);

registry::Key server_class_entries(const ServerClass& server, const std::string& module);
registry::Key control_class_entries(const ControlClass& control, const std::string& module);

}  // namespace tarn::platform::framework
