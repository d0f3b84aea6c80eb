// The commands of the catalogue as the exchange takes them: the entry's bytes and reply buffer
// with the request data (and the byte an argument chooses) of one call.
#pragma once

#include <cstdint>
#include <span>

#include "command_catalogue.h"
#include "exchange.h"

namespace tarn {

inline Command command(const catalogue::FixedCommand& c, std::span<const std::uint8_t> data = {}) {
  return {c.cm, c.pm, data, c.reply_size};
}

inline Command command(const catalogue::CallerPm& c, std::uint8_t pm,
                       std::span<const std::uint8_t> data = {},
                       HeaderWait wait = HeaderWait::Normal) {
  return {c.cm, pm, data, c.reply_size, wait};
}

inline Command command(const catalogue::CallerCm& c, std::uint8_t cm,
                       std::span<const std::uint8_t> data = {}) {
  return {cm, c.pm, data, c.reply_size};
}

}  // namespace tarn
