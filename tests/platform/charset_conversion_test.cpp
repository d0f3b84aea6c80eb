// Conversions in a named charset, the same on every platform; the build names a Chinese charset
// and a Western one in the platform's own way (GBK and ISO-8859-1, or code pages 936 and 1252).
#include <gtest/gtest.h>

#include "automation/charset.h"

namespace {

using namespace tarn::platform::automation;

const std::u16string kNoCard = u"\u65E0\u5361";  // "无卡"
const std::string kNoCardGbk = "\xCE\xDE\xBF\xA8";

TEST(Charset, ConvertsBothWaysInANamedCharset) {
  EXPECT_EQ(to_charset(kNoCard, CHINESE_CHARSET), kNoCardGbk);
  EXPECT_EQ(from_charset(kNoCardGbk, CHINESE_CHARSET), kNoCard);
  EXPECT_EQ(to_charset(u"COM10", CHINESE_CHARSET), "COM10");
  EXPECT_EQ(to_charset(u"", CHINESE_CHARSET), "");
  const std::u16string long_text(5000, u'\u5361');
  EXPECT_EQ(from_charset(*to_charset(long_text, "UTF-8"), "UTF-8"), long_text);
}

TEST(Charset, FailsRatherThanGuess) {
  EXPECT_EQ(to_charset(kNoCard, WESTERN_CHARSET), std::nullopt);   // not representable
  EXPECT_EQ(to_charset(u"\xD800", "UTF-8"), std::nullopt);         // lone surrogate
  EXPECT_EQ(from_charset("\xCE", CHINESE_CHARSET), std::nullopt);  // cut in the middle
  EXPECT_EQ(from_charset("\xFF\xFF", "UTF-8"), std::nullopt);
  EXPECT_EQ(to_charset(u"x", "NO-SUCH-CHARSET"), std::nullopt);
}

}  // namespace
