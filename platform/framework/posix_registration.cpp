// The POSIX registration: the entries go to the registry store of our own.
#include "framework/registration.h"

#include <cstdio>
#include <filesystem>

#include "framework/class_entries.h"
#include "framework/module.h"
#include "registry/store.h"

namespace tarn::platform::framework {
namespace {

using automation::Guid;
using automation::to_string;
using registry::Key;

// The proxy of dispatch-only interfaces.
constexpr Guid kDispatchProxy = automation::make_guid("{00020420-0000-0000-C000-000000000046}");

// The key of one library version, e.g. TypeLib\{libid}\1.0 for major 1 and minor 0.
std::string typelib_key(const automation::TypeLibrary& library) {
  return "TypeLib\\" + to_string(library.libid) + "\\" + version_text(library.major, library.minor);
}

// A missing entry (null) never names the GUID, so callers remove nothing for it.
bool names_guid(const std::string* text, const Guid& guid) {
  return text != nullptr && automation::parse_guid(*text) == guid;
}

// Each change runs inside a single update of the default store, and that update's Status is
// returned.
registry::Status update(const std::function<void(Key&)>& change) {
  return registry::Store::at_default_location().update(change);
}

}  // namespace

registry::Status register_server_class(const ServerClass& server) {
  // The entries come from class_entries.h and are built before the store is opened; only they are
  // merged into the root.
  const Key entries = server_class_entries(server, module_path());
  return update([&](Key& root) { root.merge(entries); });
}

registry::Status register_control_class(const ControlClass& control) {
  const Key entries = control_class_entries(control, module_path());
  return update([&](Key& root) { root.merge(entries); });
}

registry::Status unregister_class(const Guid& clsid, const std::string& prog_id) {
  return update([&](Key& root) {
    root.remove(clsid_key(clsid));
    // The ProgID goes only while its CLSID value still names this class, so a ProgID now used by
    // another class survives.
    if (!prog_id.empty() && names_guid(root.find_string(prog_id + "\\CLSID"), clsid)) {
      root.remove(prog_id);
    }
  });
}

registry::Status register_type_library(const automation::TypeLibrary& library) {
  const std::string module = module_path();
  return update([&](Key& root) {
    Key* version = root.create(typelib_key(library));
    // The version's default value is the help string, or the library's name when the help string
    // is empty.
    version->set("", library.help.empty() ? library.name : library.help);
    version->create("FLAGS")->set("", std::string("0"));
    version->create("HELPDIR")->set("", std::filesystem::path(module).parent_path().string());
    char lcid[16];
    // The locale ID is written in uppercase hexadecimal, e.g. 1033 becomes "409".
    std::snprintf(lcid, sizeof lcid, "%X", library.lcid);
    version->create(std::string(lcid) + "\\linux")->set("", module);
    for (const auto& iface : library.interfaces) {
      Key* key = root.create("Interface\\" + to_string(iface.iid));
      key->set("", iface.name);
      // Every interface is marshalled through the dispatch-only proxy.
      key->create("ProxyStubClsid32")->set("", to_string(kDispatchProxy));
      Key* typelib = key->create("TypeLib");
      typelib->set("", to_string(library.libid));
      typelib->set("Version", version_text(library.major, library.minor));
    }
  });
}

registry::Status unregister_type_library(const automation::TypeLibrary& library) {
  return update([&](Key& root) {
    // Removes this version first, then the libid key only if nothing is left under it, so other
    // versions keep their entries.
    root.remove(typelib_key(library));
    const std::string libid_key = "TypeLib\\" + to_string(library.libid);
    if (const Key* libid = root.find(libid_key); libid != nullptr && libid->empty()) {
      root.remove(libid_key);
    }
    for (const auto& iface : library.interfaces) {
      const std::string key = "Interface\\" + to_string(iface.iid);
      // An interface entry is removed only while its TypeLib value still names this library.
      if (names_guid(root.find_string(key + "\\TypeLib"), library.libid)) root.remove(key);
    }
  });
}

}  // namespace tarn::platform::framework
