/*
 * Implements Variant's ownership of its string. A move hands over type, number and string and
 * leaves the source empty. Every operation that replaces the value clears the old one first, which
 * frees a string the variant holds.
 */
#include "automation/variant.h"

#include <utility>

namespace tarn::platform::automation {

Variant Variant::adopt(BSTR text) {
  Variant v;
  v.type_ = VarType::Bstr;
  v.bstr_ = text;
  return v;
}

Variant::Variant(Variant&& other) noexcept
    : type_(std::exchange(other.type_, VarType::Empty)),
      number_(std::exchange(other.number_, 0)),
      bstr_(std::exchange(other.bstr_, nullptr)) {}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    // Clearing before taking over frees the string this variant held; without it that string would
    // leak.
    clear();
    type_ = std::exchange(other.type_, VarType::Empty);
    number_ = std::exchange(other.number_, 0);
    bstr_ = std::exchange(other.bstr_, nullptr);
  }
  return *this;
}

HRESULT Variant::copy_from(const Variant& source) {
  if (this == &source) return S_OK;
  clear();
  // Numbers, Empty and the null string are copied by value with no allocation, so only a non-null
  // string can fail.
  if (source.type_ != VarType::Bstr || source.bstr_ == nullptr) {
    type_ = source.type_;
    number_ = source.number_;
    return S_OK;
  }
  // The copy goes by stored length, so characters past an embedded null are kept.
  BSTR copy = SysAllocStringLen(source.bstr_, SysStringLen(source.bstr_));
  if (copy == nullptr) return E_OUTOFMEMORY;
  *this = adopt(copy);
  return S_OK;
}

HRESULT Variant::set_string(std::u16string_view text) {
  // SysAllocStringLen takes a 32-bit length, so a longer view is reported as out of memory rather
  // than truncated.
  if (text.size() > UINT32_MAX) return E_OUTOFMEMORY;
  BSTR copy = SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
  // The old value is replaced only after the allocation succeeds, through the move assignment
  // below, so a failure leaves it intact.
  if (copy == nullptr) return E_OUTOFMEMORY;
  *this = adopt(copy);
  return S_OK;
}

void Variant::clear() {
  if (type_ == VarType::Bstr) SysFreeString(bstr_);
  type_ = VarType::Empty;
  number_ = 0;
  bstr_ = nullptr;
}

}  // namespace tarn::platform::automation
