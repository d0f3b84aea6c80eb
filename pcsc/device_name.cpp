#include "device_name.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace tarn_ifd {

std::optional<DeviceName> parse_device_name(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::error_code ignored;
  if (std::filesystem::exists(text, ignored)) return DeviceName{text};
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return DeviceName{text};
  const std::string rate = text.substr(colon + 1);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (rate.empty() || !std::all_of(rate.begin(), rate.end(), digit)) return DeviceName{text};
  if (colon == 0) return std::nullopt;
  unsigned baud = 0;
  const auto [end, error] = std::from_chars(rate.data(), rate.data() + rate.size(), baud);
  if (error != std::errc{} || baud == 0) return std::nullopt;
  return DeviceName{text.substr(0, colon), baud};
}

std::optional<DeviceName> channel_device(unsigned long channel) {
  if (channel == 0) return std::nullopt;
  return DeviceName{"COM" + std::to_string(channel)};
}

}  // namespace tarn_ifd
