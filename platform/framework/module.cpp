/*
 * Keeps two process-wide atomic counters: live objects, counted by each ModuleLock, and server
 * locks taken by hosts. CanUnloadNow allows unloading only when both are zero. module_name reduces
 * a path to a bare name.
 */
#include "framework/module.h"

#include <atomic>
#include <filesystem>

namespace tarn::platform::framework {
namespace {

std::atomic<long> g_objects{0};
std::atomic<long> g_server_locks{0};

}  // namespace

ModuleLock::ModuleLock() {
  ++g_objects;
}
// A copy is a further live object, so it counts too.
ModuleLock::ModuleLock(const ModuleLock&) {
  ++g_objects;
}
ModuleLock::~ModuleLock() {
  --g_objects;
}

std::string module_name(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  const auto so = name.find(".so");
  // For "libCorvi.so.1.0" the ".so" is followed by '.', so everything from it is cut and then
  // "lib" is removed, giving "Corvi". For "tool.bin" the last extension goes. For ".hidden" the
  // dot is at 0, so the name is kept.
  if (so != std::string::npos && (so + 3 == name.size() || name[so + 3] == '.')) {
    name.erase(so);
    if (name.starts_with("lib")) name.erase(0, 3);
  } else if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    name.erase(dot);
  }
  return name;
}

automation::HRESULT COleControlModule::CanUnloadNow() {
  return g_objects == 0 && g_server_locks == 0 ? automation::S_OK : automation::S_FALSE;
}

void COleControlModule::LockServer() {
  ++g_server_locks;
}

bool COleControlModule::UnlockServer() {
  long held = g_server_locks.load();
  // Decrements only while the count is positive. A failed compare_exchange reloads held and
  // retries, so an unmatched unlock never takes the count below zero.
  while (held > 0 && !g_server_locks.compare_exchange_weak(held, held - 1)) {
  }
  return held > 0;
}

}  // namespace tarn::platform::framework
