/*
 * Keeps a tree of keys whose subkeys and values sit in maps ordered by CaseInsensitiveLess, and
 * walks it one backslash-separated name at a time through next_component. Pointers returned by
 * create, find and get point into map nodes, so adding entries elsewhere leaves them valid, while
 * removing that entry or an ancestor ends them.
 */
#include "registry/key.h"

#include <algorithm>

namespace tarn::platform::registry {
namespace {

char fold(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Splits off the first component of a path; false when the component is empty.
bool next_component(std::string_view& rest, std::string_view& name) {
  const auto sep = rest.find('\\');
  name = rest.substr(0, sep);
  rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
  // Example: "a\b" yields "a" then "b"; "a\" yields "a" with an empty rest, which is rejected as a
  // trailing separator.
  return !name.empty() && !(sep != std::string_view::npos && rest.empty());
}

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Only a-z is folded, and comparing as unsigned char sorts bytes above 0x7F after all ASCII.
    return static_cast<unsigned char>(fold(x)) < static_cast<unsigned char>(fold(y));
  });
}

Key* Key::create(std::string_view path) {
  Key* key = this;
  std::string_view name;
  while (!path.empty()) {
    // Keys already made for earlier components stay in the tree when a later component turns out
    // empty.
    if (!next_component(path, name)) return nullptr;
    auto it = key->subkeys_.find(name);
    if (it == key->subkeys_.end()) it = key->subkeys_.emplace(std::string(name), Key{}).first;
    key = &it->second;
  }
  return key;
}

const Key* Key::find(std::string_view path) const {
  const Key* key = this;
  std::string_view name;
  while (!path.empty()) {
    if (!next_component(path, name)) return nullptr;
    const auto it = key->subkeys_.find(name);
    if (it == key->subkeys_.end()) return nullptr;
    key = &it->second;
  }
  return key;
}

Key* Key::find(std::string_view path) {
  return const_cast<Key*>(static_cast<const Key*>(this)->find(path));
}

bool Key::remove(std::string_view path) {
  const auto sep = path.rfind('\\');
  Key* parent = sep == std::string_view::npos ? this : find(path.substr(0, sep));
  const auto name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  if (parent == nullptr) return false;
  const auto it = parent->subkeys_.find(name);
  if (it == parent->subkeys_.end()) return false;
  // Erasing the map node destroys the key together with its whole subtree.
  parent->subkeys_.erase(it);
  return true;
}

void Key::merge(const Key& other) {
  for (const auto& [name, value] : other.values_) set(name, value);
  for (const auto& [name, subkey] : other.subkeys_) create(name)->merge(subkey);
}

void Key::set(std::string_view name, Value value) {
  // A name that matches an existing one in another case replaces only the value; the stored
  // spelling stays.
  const auto it = values_.find(name);
  if (it == values_.end()) {
    values_.emplace(std::string(name), std::move(value));
  } else {
    it->second = std::move(value);
  }
}

const Value* Key::get(std::string_view name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? nullptr : &it->second;
}

const std::string* Key::find_string(std::string_view path, std::string_view name) const {
  const Key* key = find(path);
  const Value* value = key ? key->get(name) : nullptr;
  return value ? std::get_if<std::string>(value) : nullptr;
}

}  // namespace tarn::platform::registry
