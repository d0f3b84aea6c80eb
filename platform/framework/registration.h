// Registration of the module's classes and type library. A class's entries are those of
// class_entries.h; the type library's are written by the platform (on POSIX systems, by this
// layer: TypeLib\{libid}\<major>.<minor> with FLAGS, HELPDIR and <lcid>\linux, and
// Interface\{iid} for each interface). Each call says why it failed; the module's
// DllRegisterServer turns a failure into SELFREG_E_TYPELIB or SELFREG_E_CLASS.
#pragma once

#include <cstdint>
#include <string>

#include "automation/type_library.h"
#include "registry/status.h"

namespace tarn::platform::framework {

struct ServerClass {
  automation::Guid clsid;
  std::string prog_id;
  std::string user_type_name;
};

struct ControlClass {
  ServerClass server;
  int toolbox_bitmap;
  std::uint32_t misc_status;
  automation::Guid libid;
  std::uint16_t major;
  std::uint16_t minor;
};

// The module path written is that of the module this framework is linked into.
registry::Status register_server_class(const ServerClass& server);
registry::Status register_control_class(const ControlClass& control);
// Removes the CLSID entry and the ProgID entry (the latter only while it names this class).
registry::Status unregister_class(const automation::Guid& clsid, const std::string& prog_id);

registry::Status register_type_library(const automation::TypeLibrary& library);
// Removes this version of the library and its interfaces' entries.
registry::Status unregister_type_library(const automation::TypeLibrary& library);

}  // namespace tarn::platform::framework
