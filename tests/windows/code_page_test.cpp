// Charsets on Windows are code pages: the thread's ANSI code page by default, 936 for Chinese.
#include <gtest/gtest.h>

#include "automation/charset.h"
// clang-format off
#include <windows.h>
// clang-format on

namespace {

using namespace tarn::platform::automation;

TEST(CodePage, TheLocaleCharsetIsTheAnsiCodePage) {
  const UINT page = ::GetACP();
  EXPECT_EQ(locale_charset(), page == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(page));
}

TEST(CodePage, CharsetsAreNamedByTheirCodePage) {
  EXPECT_EQ(to_charset(u"\u5361", "CP936"), "\xBF\xA8");
  EXPECT_EQ(to_charset(u"\u5361", "GBK"), "\xBF\xA8");
  for (const char* name : {"gbk", "CP", "CP0", "CP936x", "CP99999"})
    EXPECT_EQ(to_charset(u"x", name), std::nullopt) << name;
}

}  // namespace
