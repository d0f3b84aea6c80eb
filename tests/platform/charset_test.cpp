/*
 * Checks the locale-dependent conversions. Under the C locale the charset is UTF-8, and a thread
 * that switches to a GBK locale with uselocale converts in GBK until it switches back. The GBK
 * locale is opened once per suite. If the system lacks it, SetUpTestSuite compiles one with
 * localedef into a folder named by the process id and points LOCPATH there. Each test is skipped
 * if that fails too.
 */
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "automation/charset.h"

namespace {

using namespace tarn::platform::automation;

const std::u16string kNoCard = u"\u65E0\u5361";  // "无卡"
const std::string kNoCardGbk = "\xCE\xDE\xBF\xA8";
const std::string kNoCardUtf8 = "\xE6\x97\xA0\xE5\x8D\xA1";

TEST(Charset, WithoutALocaleTheCharsetIsUtf8) {
  // Requires the process locale to be C, as no test here changes it globally.
  ASSERT_STREQ(::setlocale(LC_ALL, nullptr), "C");
  EXPECT_EQ(locale_charset(), "UTF-8");
  EXPECT_EQ(to_locale_charset(kNoCard), kNoCardUtf8);
  EXPECT_EQ(from_locale_charset(kNoCardUtf8), kNoCard);
}

// The thread's own locale decides; a Chinese GBK locale is built for the test when the system
// has the locale sources.
class GbkLocale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    locale_ = ::newlocale(LC_ALL_MASK, "zh_CN.GBK", nullptr);
    if (locale_ != nullptr) return;
    // The pid in the folder name keeps parallel test processes from sharing a build folder.
    dir_ = std::filesystem::temp_directory_path() / ("gbk-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string command =
        "localedef -i zh_CN -f GBK " + (dir_ / "zh_CN.GBK").string() + " >/dev/null 2>&1";
    (void)std::system(command.c_str());
    ::setenv("LOCPATH", dir_.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
    // The C library keeps its parsed copy of LOCPATH for good: not a leak of ours.
    const __lsan::ScopedDisabler libc_keeps_locpath;
#endif
    locale_ = ::newlocale(LC_ALL_MASK, "zh_CN.GBK", nullptr);
  }
  static void TearDownTestSuite() {
    if (locale_ != nullptr) ::freelocale(locale_);
    ::unsetenv("LOCPATH");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  void SetUp() override {
    if (locale_ == nullptr) GTEST_SKIP() << "no zh_CN.GBK locale and no locale sources to build it";
  }

  static inline locale_t locale_ = nullptr;
  static inline std::filesystem::path dir_;
};

TEST_F(GbkLocale, ConvertsInTheThreadsLocale) {
  // uselocale changes only this thread's locale. Restoring the previous one brings the charset
  // back to UTF-8.
  const locale_t previous = ::uselocale(locale_);
  EXPECT_EQ(locale_charset(), "GBK");
  EXPECT_EQ(to_locale_charset(kNoCard), kNoCardGbk);
  EXPECT_EQ(from_locale_charset(kNoCardGbk), kNoCard);
  ::uselocale(previous);
  EXPECT_EQ(locale_charset(), "UTF-8");
}

}  // namespace
