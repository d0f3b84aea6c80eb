/*
 * Parses DEVICENAME by trying, in order, an existing file, a trailing ":sams=" count, and then a
 * trailing numeric rate.
 */
#include "device_name.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace tarn_ifd {

namespace {

constexpr std::string_view kSamsOption = ":sams=";

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<DeviceName> parse_device_name(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::error_code ignored;
  if (std::filesystem::exists(text, ignored)) return DeviceName{text};
  if (const auto option = text.rfind(kSamsOption); option != std::string::npos) {
    const std::string count = text.substr(option + kSamsOption.size());
    if (all_digits(count)) {
      auto name = parse_device_name(text.substr(0, option));
      // The rest is parsed again so that a rate may come before the count. For example,
      // "/dev/ttyS0:9600:sams=8" gives port /dev/ttyS0, baud 9600 and 8 sockets. A count longer
      // than one digit is refused.
      if (!name || count.size() > 1 || count[0] - '0' > static_cast<int>(kSamSockets))
        return std::nullopt;
      name->sams = static_cast<unsigned>(count[0] - '0');
      return name;
    }
  }
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return DeviceName{text};
  const std::string rate = text.substr(colon + 1);
  // A suffix that is not all digits, such as ":sams=x" or ":abc", leaves the whole text as the
  // port.
  if (!all_digits(rate)) return DeviceName{text};
  if (colon == 0) return std::nullopt;
  unsigned baud = 0;
  const auto [end, error] = std::from_chars(rate.data(), rate.data() + rate.size(), baud);
  // from_chars reports result_out_of_range for a rate too large for unsigned.
  if (error != std::errc{} || baud == 0) return std::nullopt;
  return DeviceName{text.substr(0, colon), baud};
}

std::optional<DeviceName> channel_device(unsigned long channel) {
  if (channel == 0) return std::nullopt;
  return DeviceName{"COM" + std::to_string(channel)};
}

}  // namespace tarn_ifd
