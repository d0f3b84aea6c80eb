/*
 * Writes a TypeLibrary as IDL source for to_idl: a bracketed attribute block and the library
 * statement, then each dispatch interface with its methods, then each class. GUIDs go into uuid()
 * without braces, and help strings, names and the help file are inserted as they are, without
 * escaping. Interfaces come before classes in the output, so a class's interface names refer to
 * definitions above them.
 */
#include <cstdio>

#include "automation/type_library.h"

namespace tarn::platform::automation {
namespace {

// "{ABC...}" -> "ABC..."
std::string bare(const Guid& guid) {
  const std::string text = to_string(guid);
  // to_string gives the 38-character braced form; dropping the first and last characters leaves
  // the 36 characters uuid() takes.
  return text.substr(1, text.size() - 2);
}

std::string help_attribute(const std::string& help) {
  return help.empty() ? "" : ", helpstring(\"" + help + "\")";
}

std::string hex(std::uint32_t number) {
  char text[16];
  // The locale is written in lower-case hex, so an lcid of 2052 gives "0x804".
  std::snprintf(text, sizeof text, "0x%x", number);
  return text;
}

std::string method_idl(const MethodInfo& method) {
  std::string params;
  for (const auto& param : method.params) {
    // The separator is chosen by whether anything has been written yet, so the first parameter has
    // none.
    params += (params.empty() ? "" : ", ") + std::string(type_name(param.type)) + " " + param.name;
  }
  return "    [id(" + std::to_string(method.dispid) + ")" + help_attribute(method.help) + "] " +
         type_name(method.result) + " " + method.name + "(" + params + ");\n";
}

std::string interface_idl(const InterfaceInfo& iface) {
  std::string text = "  [uuid(" + bare(iface.iid) + ")" + help_attribute(iface.help) +
                     "]\n  dispinterface " + iface.name + "\n  {\n  properties:\n  methods:\n";
  for (const auto& method : iface.methods) text += method_idl(method);
  return text + "  };\n\n";
}

std::string coclass_idl(const CoclassInfo& coclass) {
  // Classes are creatable unless marked, so only the other case adds an attribute: creatable with
  // control gives ", control", neither gives ", noncreatable".
  std::string flags = coclass.creatable ? "" : ", noncreatable";
  if (coclass.control) flags += ", control";
  std::string text = "  [uuid(" + bare(coclass.clsid) + ")" + help_attribute(coclass.help) + flags +
                     "]\n  coclass " + coclass.name + "\n  {\n";
  text += "    [default] dispinterface " + coclass.default_interface + ";\n";
  if (!coclass.source_interface.empty()) {
    text += "    [default, source] dispinterface " + coclass.source_interface + ";\n";
  }
  return text + "  };\n";
}

}  // namespace

std::string to_idl(const TypeLibrary& library) {
  std::string attributes = "  uuid(" + bare(library.libid) + "),\n  version(" +
                           std::to_string(library.major) + "." + std::to_string(library.minor) +
                           "),\n  lcid(" + hex(library.lcid) + "),\n";
  // The help string is written only when non-empty, while the help file is always written last and
  // without a trailing comma, which keeps the attribute list's commas right in both cases.
  if (!library.help.empty()) attributes += "  helpstring(\"" + library.help + "\"),\n";
  attributes += "  helpfile(\"" + library.help_file + "\")\n";
  std::string text =
      "import \"oaidl.idl\";\n\n[\n" + attributes + "]\nlibrary " + library.name + "\n{\n";
  for (const auto& iface : library.interfaces) text += interface_idl(iface);
  for (const auto& coclass : library.coclasses) text += coclass_idl(coclass);
  return text + "};\n";
}

}  // namespace tarn::platform::automation
