// Reading a command's payload fields with their types checked. A missing optional field gives
// its default; a field of the wrong type or out of range throws BadPayload, which the service
// answers with the completion "invalidData" naming the field.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "envelope.h"

namespace kiosk {

struct BadPayload : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The completion of a command whose handler threw, called from inside its catch block:
// invalidData for a payload it cannot use (BadPayload), internalError for anything else.
Completion completion_of_exception();

class Payload {
 public:
  explicit Payload(const json& payload) : payload_(payload) {}

  bool flag(const char* key, bool fallback) const;
  std::int64_t integer(const char* key, std::int64_t low, std::int64_t high,
                       std::int64_t fallback) const;
  std::optional<std::string> text(const char* key) const;
  std::string required_text(const char* key) const;
  // One of `allowed`; `fallback` when missing (nullptr: the field is required).
  std::string choice(const char* key, std::initializer_list<const char*> allowed,
                     const char* fallback) const;
  // Base64 bytes (standard alphabet, padding required), at most `limit` bytes.
  std::vector<std::uint8_t> base64(const char* key, std::size_t limit) const;
  // Hex bytes (spaces allowed), at most `limit` bytes.
  std::vector<std::uint8_t> hex(const char* key, std::size_t limit) const;
  std::optional<std::vector<std::int64_t>> integers(const char* key) const;

 private:
  const json* find(const char* key) const;
  const json& payload_;
};

std::string to_base64(const std::uint8_t* data, std::size_t size);
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text);
std::string to_hex(const std::uint8_t* data, std::size_t size);
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

}  // namespace kiosk
