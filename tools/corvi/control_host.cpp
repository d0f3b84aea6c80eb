/*
 * Hosts the control through dispatch. The constructor creates it by ProgID. method() maps a name
 * to a DISPID with GetIDsOfNames, then finds the entry with that DISPID in the type library.
 * call() checks the argument count against that entry before Invoke. text_argument and show_result
 * convert between locale-charset text and Variants, and strings shown to the user pass through
 * terminal_text. Problems are thrown as UsageError or Failure rather than returned.
 */
#include "control_host.h"

#include <cctype>
#include <cstdio>

#include "automation/charset.h"
#include "automation/create_object.h"
#include "framework/ole_interfaces.h"

namespace corvi_tool {
namespace {

using tarn::platform::automation::HRESULT;

// For example, 9 gives "0x09". A char16_t never exceeds four hex digits, so "0xFFFF" plus its
// terminator fits in the 8-byte buffer.
std::string hex_byte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// Text for the terminal; control characters (a magnetic stripe may hold any byte) as \xHH.
std::string terminal_text(std::u16string_view text) {
  std::string shown;
  std::u16string run;
  // Converts the pending printable run in one piece: to the locale's charset first, then UTF-8,
  // and "?" when neither conversion works.
  const auto flush = [&] {
    shown += tarn::platform::automation::to_locale_charset(run).value_or(
        tarn::platform::automation::to_charset(run, "UTF-8").value_or("?"));
    run.clear();
  };
  for (const char16_t c : text) {
    // Only characters below 0x20 and DEL break a run; non-ASCII characters stay in it for
    // conversion.
    if (c >= 0x20 && c != 0x7F) {
      run += c;
      continue;
    }
    flush();
    // substr(2) drops the "0x", so a tab becomes \x09.
    shown += "\\x" + hex_byte(c).substr(2);
  }
  flush();
  return shown;
}

}  // namespace

ControlHost::ControlHost() {
  std::string why;
  const HRESULT hr = tarn::platform::automation::create_by_prog_id(
      kProgId, tarn::platform::automation::IDispatch::iid, control_.put_void(), &why);
  if (tarn::platform::automation::failed(hr)) {
    throw Failure{"cannot create " + std::string(kProgId) + ": " + why + " (" +
                  tarn::platform::automation::describe_result(hr) +
                  "); run 'corvi register' first"};
  }
}

const tarn::platform::automation::TypeLibrary& ControlHost::type_library() const {
  const tarn::platform::automation::TypeLibrary* library = nullptr;
  const HRESULT hr = control_->GetTypeLib(&library);
  if (tarn::platform::automation::failed(hr) || library == nullptr)
    throw Failure{"the control has no type library: " +
                  tarn::platform::automation::describe_result(hr)};
  return *library;
}

const tarn::platform::automation::MethodInfo& ControlHost::method(std::string_view name) const {
  tarn::platform::automation::DISPID id = 0;
  if (tarn::platform::automation::failed(control_->GetIDsOfNames(name, &id)))
    throw UsageError{"the control has no method " + std::string(name) + " (see 'corvi methods')"};
  // The first method in any interface whose DISPID matches wins.
  for (const auto& iface : type_library().interfaces)
    for (const auto& method : iface.methods)
      if (method.dispid == id) return method;
  // Here the name resolved through dispatch but has no type-library entry, so this is a Failure
  // rather than a usage mistake.
  throw Failure{"method " + std::string(name) + " is not in the type library"};
}

tarn::platform::automation::Variant ControlHost::call(
    std::string_view name, std::vector<tarn::platform::automation::Variant> args) {
  const tarn::platform::automation::MethodInfo& info = method(name);
  // The count must match exactly; there are no optional or defaulted parameters.
  if (args.size() != info.params.size()) {
    throw UsageError{info.name + " takes " + std::to_string(info.params.size()) + " argument(s), " +
                     std::to_string(args.size()) + " given"};
  }
  tarn::platform::automation::Variant result;
  const HRESULT hr = control_->Invoke(info.dispid, args, &result);
  if (tarn::platform::automation::failed(hr))
    throw Failure{info.name + " failed: " + tarn::platform::automation::describe_result(hr)};
  return result;
}

void ControlHost::draw(tarn::platform::framework::Surface& surface) {
  tarn::platform::automation::ComPtr<tarn::platform::framework::IViewObject> view;
  // Drawing goes through IViewObject. A failed QueryInterface skips Draw and ends in the same
  // Failure as a failed Draw.
  HRESULT hr =
      control_->QueryInterface(tarn::platform::framework::IViewObject::iid, view.put_void());
  if (tarn::platform::automation::succeeded(hr))
    hr = view->Draw(&surface, {0, 0, surface.width(), surface.height()});
  if (tarn::platform::automation::failed(hr))
    throw Failure{"drawing failed: " + tarn::platform::automation::describe_result(hr)};
}

tarn::platform::automation::Variant text_argument(const std::string& text) {
  const auto utf16 = tarn::platform::automation::from_locale_charset(text);
  // Text that the locale's charset cannot decode is the user's error, hence a UsageError.
  if (!utf16) throw UsageError{"'" + text + "' is not text in the locale's charset"};
  tarn::platform::automation::Variant argument;
  if (tarn::platform::automation::failed(argument.set_string(*utf16)))
    throw Failure{"out of memory"};
  return argument;
}

std::optional<std::string> show_result(const tarn::platform::automation::Variant& result) {
  switch (result.type()) {
    case tarn::platform::automation::VarType::Bstr:
      // A null BSTR gives nullopt, while an empty string gives "". Callers can tell the two apart.
      if (result.bstr() == nullptr) return std::nullopt;
      return terminal_text(tarn::platform::automation::bstr_view(result.bstr()));
    case tarn::platform::automation::VarType::UI1: {
      const std::uint8_t byte = result.ui1();
      std::string shown = hex_byte(byte);
      // Printable bytes also show the character, for example 0x35 "5".
      if (std::isprint(byte)) shown += std::string(" \"") + static_cast<char>(byte) + "\"";
      return shown;
    }
    case tarn::platform::automation::VarType::UI4:
      return std::to_string(result.ui4());
    case tarn::platform::automation::VarType::Empty:
      // Empty results, and any type without a case here, give nullopt.
      break;
  }
  return std::nullopt;
}

}  // namespace corvi_tool
