/*
 * Loads a control module, runs its register or unregister entry point, and reports the outcome.
 * When the entry point fails, it asks the registry store why, checking first that the store's
 * location can be written and then that its file reads.
 */
#include "registration.h"

#include <cstdio>

#include "automation/create_object.h"
#include "control_host.h"
#include "path/install_location.h"
#include "registry/store.h"

namespace corvi_tool {
namespace {

// Why the registry could not be updated: its location cannot be written, or its file is corrupt.
std::string registry_problem() {
  const registry::Store store = registry::Store::at_default_location();
  registry::Status status = store.check_writable();
  if (status.ok()) {
    registry::Key root;
    status = store.read(root);
  }
  // When both checks pass, there is no specific cause, so the message only names the registry's
  // path.
  return status.ok() ? "the registry at " + store.path() + " could not be updated" : status.error;
}

}  // namespace

std::string default_module() {
  // A module installed beside the executable is preferred; otherwise the build-time CORVI_MODULE
  // path is used.
  if (auto installed = tarn::platform::beside_executable(CORVI_INSTALLED_MODULE))
    return installed->string();
  return CORVI_MODULE;
}

int update_registration(const std::string& module, bool install) {
  automation::ModuleEntryPoints entry_points{};
  std::string why;
  // A module that cannot be loaded throws Failure with the loader's reason, which main turns into
  // exit status 1.
  if (automation::failed(automation::load_module(module, &entry_points, &why))) throw Failure{why};
  const automation::HRESULT hr =
      install ? entry_points.register_server() : entry_points.unregister_server();
  const char* what = install ? "registration" : "unregistration";
  if (automation::failed(hr)) {
    std::fprintf(stderr, "corvi: %s of %s failed: %s\ncorvi: %s\n", what, module.c_str(),
                 automation::describe_result(hr).c_str(), registry_problem().c_str());
    return 1;
  }
  std::printf("%s of %s done in %s\n", what, module.c_str(),
              registry::Store::at_default_location().path().c_str());
  return 0;
}

}  // namespace corvi_tool
