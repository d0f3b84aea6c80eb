/*
 * Builds, as an in-memory registry::Key tree, the entries a class's registration writes.
 * server_class_entries makes the ProgID branch and the CLSID branch, each pointing at the other.
 * control_class_entries starts from that tree and adds the control-only keys under the same CLSID
 * key.
 */
#include "framework/class_entries.h"

namespace tarn::platform::framework {

using automation::to_string;
using registry::Key;

std::string clsid_key(const automation::Guid& clsid) {
  // The key name uses the upper-case braced text, giving "CLSID\{...}".
  return "CLSID\\" + to_string(clsid);
}

std::string version_text(std::uint16_t major, std::uint16_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

Key server_class_entries(const ServerClass& server, const std::string& module) {
  Key root;
  Key* prog_id = root.create(server.prog_id);
  prog_id->set("", server.user_type_name);
  prog_id->create("CLSID")->set("", to_string(server.clsid));
  Key* clsid = root.create(clsid_key(server.clsid));
  clsid->set("", server.user_type_name);
  clsid->create("ProgID")->set("", server.prog_id);
  Key* inproc = clsid->create("InprocServer32");
  inproc->set("", module);
  inproc->set("ThreadingModel", std::string("Apartment"));
  return root;
}

Key control_class_entries(const ControlClass& control, const std::string& module) {
  Key root = server_class_entries(control.server, module);
  // The key was just created by server_class_entries under this same name, so find does not return
  // null here.
  Key* clsid = root.find(clsid_key(control.server.clsid));
  // Control is a key with no values; its presence is the marker.
  clsid->create("Control");
  // The module path and bitmap number are joined by ", ", so module "m.dll" with bitmap 1 gives
  // "m.dll, 1".
  clsid->create("ToolboxBitmap32")->set("", module + ", " + std::to_string(control.toolbox_bitmap));
  Key* misc = clsid->create("MiscStatus");
  misc->set("", std::string("0"));
  misc->create("1")->set("", std::to_string(control.misc_status));
  clsid->create("TypeLib")->set("", to_string(control.libid));
  clsid->create("Version")->set("", version_text(control.major, control.minor));
  return root;
}

}  // namespace tarn::platform::framework
