/*
 * Builds the Common.Capabilities lists. Each command or event name is filed under the interface
 * named by its text before the first dot, or by the whole name when it has no dot. Names starting
 * "Tarn" go to the vendor list and all others to the standard list. Common.Cancel is filed first
 * among the standard ones.
 */
#include "capabilities.h"

#include <algorithm>

namespace kiosk {
namespace {

bool vendor(const std::string& name) {
  return name.rfind("Tarn", 0) == 0;
}

// Adds `name` with its versions to the entry of its interface in `list`, in `kind` (commands,
// events).
void add_to(json& list, const std::string& name, const char* kind) {
  const std::string interface = name.substr(0, name.find('.'));
  auto entry =
      std::find_if(list.begin(), list.end(), [&](const json& e) { return e["name"] == interface; });
  if (entry == list.end()) {
    list.push_back({{"name", interface}, {"commands", json::object()}, {"events", json::object()}});
    // push_back may reallocate the array, so the entry is found again from end() instead of being
    // kept.
    entry = list.end() - 1;
  }
  (*entry)[kind][name] = {{"versions", json::array({kVersion})}};
}

}  // namespace

json interfaces_of(const std::vector<std::string>& commands,
                   const std::vector<std::string>& events) {
  json standard = json::array(), own = json::array();
  add_to(standard, kCancelCommand, "commands");  // Common first
  for (const auto& name : commands) add_to(vendor(name) ? own : standard, name, "commands");
  for (const auto& name : events) add_to(vendor(name) ? own : standard, name, "events");
  return {{"interfaces", standard}, {"tarn", {{"interfaces", own}}}};
}

}  // namespace kiosk
