/*
 * Converts between the host's automation strings and 8-bit text: to_ansi turns a null string into
 * nothing, and new_bstr copies a UTF-16 view into a newly allocated host string, throwing rather
 * than returning null.
 */
#include "automation_text.h"

#include <new>

#include "automation/charset.h"

namespace corvi {

std::optional<std::string> to_ansi(tarn::platform::automation::BSTR text) {
  if (text == nullptr) return std::nullopt;
  return tarn::platform::automation::to_locale_charset(tarn::platform::automation::bstr_view(text));
}

tarn::platform::automation::BSTR new_bstr(std::u16string_view text) {
  const tarn::platform::automation::BSTR copy = tarn::platform::automation::SysAllocStringLen(
      text.data(), static_cast<std::uint32_t>(text.size()));
  if (copy == nullptr) throw std::bad_alloc();
  return copy;
}

}  // namespace corvi
