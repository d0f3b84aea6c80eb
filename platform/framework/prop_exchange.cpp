/*
 * Moves one unsigned value between a control's field and a property bag, in the direction chosen
 * when the exchange was created.
 */
#include "framework/prop_exchange.h"

namespace tarn::platform::framework {

void CPropExchange::ExchangeULong(std::string_view name, std::uint32_t& value,
                                  std::uint32_t default_value) {
  if (!IsLoading()) {
    (*out_)[std::string(name)] = value;
    return;
  }
  const auto it = in_->find(name);
  value = it == in_->end() ? default_value : it->second;
}

}  // namespace tarn::platform::framework
