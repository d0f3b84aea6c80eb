// Charsets on Windows are code pages: the thread's ANSI code page by default, 936 for Chinese.
#include <gtest/gtest.h>

#include "automation/charset.h"
// clang-format off
#include <windows.h>
// clang-format on

namespace {

using namespace tarn::platform::automation;

const std::u16string kNoCard = u"\u65E0\u5361";  // "无卡"
const std::string kNoCardGbk = "\xCE\xDE\xBF\xA8";

TEST(CodePage, TheLocaleCharsetIsTheAnsiCodePage) {
  const UINT page = ::GetACP();
  EXPECT_EQ(locale_charset(), page == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(page));
}

TEST(CodePage, ChineseTextGoesThroughCodePage936BothWays) {
  EXPECT_EQ(to_charset(kNoCard, "CP936"), kNoCardGbk);
  EXPECT_EQ(from_charset(kNoCardGbk, "CP936"), kNoCard);
  EXPECT_EQ(to_charset(u"COM10", "CP936"), "COM10");
  EXPECT_EQ(to_charset(u"", "CP936"), "");
  const std::u16string long_text(5000, u'\u5361');
  EXPECT_EQ(from_charset(*to_charset(long_text, "UTF-8"), "UTF-8"), long_text);
}

TEST(CodePage, FailsRatherThanGuess) {
  EXPECT_EQ(to_charset(kNoCard, "CP1252"), std::nullopt);   // no such characters there
  EXPECT_EQ(to_charset(u"\xD800", "UTF-8"), std::nullopt);  // lone surrogate
  EXPECT_EQ(from_charset("\xFF\xFF", "UTF-8"), std::nullopt);
  for (const char* name : {"GBK", "CP", "CP0", "CP936x", "NO-SUCH-CHARSET"})
    EXPECT_EQ(to_charset(u"x", name), std::nullopt) << name;
}

}  // namespace
