// A registry tree with every kind of key and value the text form must keep.
#pragma once

#include <cstdint>
#include <string>

#include "registry/key.h"

namespace tarn_test {

// Builds one of each case the text form must escape or keep: a default value, a value-less key,
// runs of spaces and a trailing space, a quote and a backslash in a name, quotes, backslash, LF
// and CR in data, a dword, a value named '@' apart from the default, and non-ASCII text.
inline tarn::platform::registry::Key sample_tree() {
  tarn::platform::registry::Key root;
  tarn::platform::registry::Key* clsid =
      root.create("CLSID\\{3A7C1E52-6B90-4F1D-A2C4-7E0D95B3F618}");
  clsid->set("", std::string("Corvi Control"));
  // Control has no values, so only its own header keeps it in the text.
  clsid->create("Control");
  clsid->create("InprocServer32")->set("ThreadingModel", std::string("Apartment"));
  clsid->create("MiscStatus\\1")->set("", std::string("131473"));
  root.create("Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}")
      ->set("409", std::string("Controls   that   are   safely   scriptable "));
  tarn::platform::registry::Key* odd = root.create("Odd");
  odd->set("quote\"and\\slash", std::string("C:\\dir \"x\"\nline two\r"));
  odd->set("count", std::uint32_t{0xDEADBEEF});
  odd->set("@", std::string("named at-sign, not the default"));
  odd->set("wide", std::string("常规"));
  return root;
}

}  // namespace tarn_test
