/*
 * Checks the automation string calls through UniqueBstr and bstr_view: a string keeps its length,
 * its embedded zeros and a terminator after its last character, null reads as empty, and lengths
 * too large to store give null.
 */
#include <gtest/gtest.h>

#include "automation/bstr.h"

namespace {

using namespace tarn::platform::automation;

const std::u16string kNoCard = u"\u65E0\u5361";  // "无卡"

TEST(AutomationString, KeepsLengthZerosAndTerminator) {
  UniqueBstr text(SysAllocString(kNoCard.c_str()));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text.get()), 2u);
  EXPECT_EQ(bstr_view(text.get()), kNoCard);
  // Index 2 is one past the two characters, where the terminator lies.
  EXPECT_EQ(text.get()[2], u'\0');

  UniqueBstr with_zero(SysAllocStringLen(u"a\0b", 3));
  EXPECT_EQ(bstr_view(with_zero.get()), std::u16string_view(u"a\0b", 3));

  UniqueBstr blank(SysAllocStringLen(nullptr, 4));
  EXPECT_EQ(bstr_view(blank.get()), std::u16string(4, u'\0'));

  UniqueBstr empty(SysAllocString(u""));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty.get()), 0u);
}

TEST(AutomationString, NullIsTheEmptyString) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_TRUE(bstr_view(nullptr).empty());
  SysFreeString(nullptr);
}

TEST(AutomationString, RefusesALengthItCannotStore) {
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
}

}  // namespace
