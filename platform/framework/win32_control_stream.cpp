// The bridge's properties in a stream (see win32_control_bridge.h). A container that keeps the
// control in a stream (a form, a page's saved state) gets:
//   count (4 bytes), then per property: name length (2 bytes), name (UTF-8), value (4 bytes),
// numbers little-endian, at most kMaxProperties properties of names up to kMaxName bytes.
// Loading reads the whole record before it changes anything: a record that ends early or breaks
// a limit is refused and the control keeps its properties; names the control does not have are
// skipped.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/win32_control_bridge.h"

namespace tarn::platform::framework {
namespace {

constexpr std::uint32_t kMaxProperties = 256;
constexpr std::uint16_t kMaxName = 255;

// Reads exactly `size` bytes.
bool read_exactly(::IStream& stream, void* data, ULONG size) {
  ULONG got = 0;
  return SUCCEEDED(stream.Read(data, size, &got)) && got == size;
}

template <class Number>
bool read_number(::IStream& stream, Number& value) {
  unsigned char bytes[sizeof(Number)];
  if (!read_exactly(stream, bytes, sizeof bytes)) return false;
  value = 0;
  for (std::size_t i = sizeof bytes; i-- > 0;) value = static_cast<Number>(value << 8 | bytes[i]);
  return true;
}

template <class Number>
void put_number(std::vector<unsigned char>& out, Number value) {
  for (std::size_t i = 0; i < sizeof value; ++i)
    out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The record of `values` (names longer than the format allows are not written).
std::vector<unsigned char> record_of(const PropertyBag& values) {
  std::vector<unsigned char> out;
  std::uint32_t count = 0;
  for (const auto& [name, value] : values) count += name.size() <= kMaxName ? 1 : 0;
  put_number(out, count);
  for (const auto& [name, value] : values) {
    if (name.size() > kMaxName) continue;
    put_number(out, static_cast<std::uint16_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    put_number(out, value);
  }
  return out;
}

}  // namespace

PropertyBag ControlBridge::properties() {
  PropertyBag values;
  persist_->Save(values);
  return values;
}

::HRESULT ControlBridge::set_property(const std::string& name, std::uint32_t value) {
  PropertyBag values = properties();
  values[name] = value;
  const ::HRESULT hr = persist_->Load(values);
  if (SUCCEEDED(hr)) dirty_ = true;
  return hr;
}

::HRESULT ControlBridge::IsDirty() {
  return dirty_ ? S_OK : S_FALSE;
}

::HRESULT ControlBridge::Load(::IStream* stream) {
  if (stream == nullptr) return E_POINTER;
  const PropertyBag known = properties();
  PropertyBag values;
  std::uint32_t count = 0;
  if (!read_number(*stream, count) || count > kMaxProperties) return E_FAIL;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint16_t length = 0;
    if (!read_number(*stream, length) || length > kMaxName) return E_FAIL;
    std::string name(length, '\0');
    std::uint32_t value = 0;
    if ((length > 0 && !read_exactly(*stream, name.data(), length)) || !read_number(*stream, value))
      return E_FAIL;
    if (known.contains(name)) values[name] = value;
  }
  const ::HRESULT hr = persist_->Load(values);
  if (SUCCEEDED(hr)) dirty_ = false;
  return hr;
}

::HRESULT ControlBridge::Save(::IStream* stream, BOOL clear_dirty) {
  if (stream == nullptr) return E_POINTER;
  const std::vector<unsigned char> record = record_of(properties());
  ULONG written = 0;
  const ::HRESULT hr = stream->Write(record.data(), static_cast<ULONG>(record.size()), &written);
  if (FAILED(hr)) return hr;
  if (written != record.size()) return STG_E_MEDIUMFULL;
  if (clear_dirty) dirty_ = false;
  return S_OK;
}

::HRESULT ControlBridge::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) return E_POINTER;
  size->QuadPart = record_of(properties()).size();
  return S_OK;
}

}  // namespace tarn::platform::framework
