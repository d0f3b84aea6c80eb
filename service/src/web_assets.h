// The kiosk page and the JavaScript client, built into the program from service/web.
#pragma once

#include <string_view>

namespace kiosk {

struct Asset {
  std::string_view path;  // "/kiosk.js"; "/" is index.html
  std::string_view type;  // Content-Type
  std::string_view body;
};

const Asset* find_asset(std::string_view path);

}  // namespace kiosk
