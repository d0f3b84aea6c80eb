// What every card-file parser needs: errors that name the file, objects whose keys are checked
// against the ones the format knows, byte strings written as hex digits, and numbers checked
// against their field's range before they are narrowed (a number never wraps around).
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "readersim/card.h"

namespace readersim {

class JsonReader {
 protected:
  explicit JsonReader(std::string_view origin) : origin_(origin) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw CardError(std::string(origin_) + ": " + what);
  }

  void object(const nlohmann::json& value, const std::string& where,
              std::initializer_list<std::string_view> known) const {
    if (!value.is_object()) fail(where + " must be an object");
    for (const auto& item : value.items())
      if (std::find(known.begin(), known.end(), item.key()) == known.end())
        fail("unknown key \"" + item.key() + "\" in " + where);
  }

  // A string of hex digits, spaces allowed between them.
  Bytes hex_text(const nlohmann::json& value, const std::string& where) const;
  // The same, holding `min` to `max` bytes.
  Bytes hex_text(const nlohmann::json& value, const std::string& where, std::size_t min,
                 std::size_t max) const;
  // The hex string under `key` (`min` to `max` bytes); empty when the key is absent, which is an
  // error when `min` is above 0.
  Bytes hex(const nlohmann::json& value, const char* key, const std::string& where, std::size_t min,
            std::size_t max) const;

  // The integer `value` when it lies from `min` to `max`; nothing for anything else (a fraction,
  // a negative number, one past the range however large).
  static std::optional<std::size_t> integer(const nlohmann::json& value, std::size_t min,
                                            std::size_t max);
  // The integer under `key` (`min` to `max`), or `absent` when the key is missing.
  std::size_t number(const nlohmann::json& value, const char* key, const std::string& where,
                     std::size_t min, std::size_t max, std::size_t absent) const;
  // An object key that is a number, decimal or "0x" hex, from 0 to `max`; the error names `where`
  // and the key.
  std::size_t key_number(const std::string& key, const std::string& where, std::size_t max) const;

  std::string_view origin_;
};

}  // namespace readersim
