// The 8-bit charset of Windows is the thread's ANSI code page (936 on a Chinese system); charsets
// are named "CP<number>", "UTF-8", or "GBK" (code page 936). Conversions are strict: a character
// the code page cannot hold, or bytes that are not valid in it, give no result.
#include "automation/charset.h"

#include <windows.h>

#include <charconv>
#include <climits>

namespace tarn::platform::automation {
namespace {

std::optional<UINT> code_page_of(const std::string& charset) {
  if (charset == "UTF-8") return CP_UTF8;
  if (charset == "GBK") return 936;  // the card's own charset, by the name the cards give it
  UINT number = 0;
  const char* end = charset.data() + charset.size();
  if (charset.size() < 3 || charset.compare(0, 2, "CP") != 0) return std::nullopt;
  const auto [rest, error] = std::from_chars(charset.data() + 2, end, number);
  if (error != std::errc{} || rest != end || number == 0) return std::nullopt;
  return ::IsValidCodePage(number) ? std::optional<UINT>(number) : std::nullopt;
}

}  // namespace

std::string locale_charset() {
  const UINT page = ::GetACP();
  return page == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(page);
}

std::optional<std::string> to_charset(std::u16string_view text, const std::string& charset) {
  const std::optional<UINT> page = code_page_of(charset);
  if (!page || text.size() > INT_MAX) return std::nullopt;
  if (text.empty()) return std::string();
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int count = static_cast<int>(text.size());
  // UTF-8 refuses lone surrogates; a code page reports characters it had to replace.
  const DWORD flags = *page == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL replaced = FALSE;
  BOOL* replaced_out = *page == CP_UTF8 ? nullptr : &replaced;
  const int size = ::WideCharToMultiByte(*page, flags, wide, count, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  if (::WideCharToMultiByte(*page, flags, wide, count, out.data(), size, nullptr, replaced_out) !=
          size ||
      replaced) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::u16string> from_charset(std::string_view bytes, const std::string& charset) {
  const std::optional<UINT> page = code_page_of(charset);
  if (!page || bytes.size() > INT_MAX) return std::nullopt;
  if (bytes.empty()) return std::u16string();
  const int count = static_cast<int>(bytes.size());
  const int size =
      ::MultiByteToWideChar(*page, MB_ERR_INVALID_CHARS, bytes.data(), count, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::u16string out(static_cast<std::size_t>(size), u'\0');
  if (::MultiByteToWideChar(*page, MB_ERR_INVALID_CHARS, bytes.data(), count,
                            reinterpret_cast<wchar_t*>(out.data()), size) != size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace tarn::platform::automation
