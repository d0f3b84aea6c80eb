// The registry's key tree and its text form, the same on every platform.
#include <gtest/gtest.h>

#include "registry/key.h"
#include "registry/reg_text.h"
#include "sample_registry.h"

namespace {

using tarn::platform::registry::Key;
using tarn_test::sample_tree;

// Lookups match key and value names in any case, while the stored name keeps the spelling it was
// created with. A path with an empty segment, from a doubled or a trailing backslash, creates
// nothing and finds nothing. Removing a key leaves its parent in place, now empty, and removing
// the same path again reports false.
TEST(RegistryKey, NamesIgnoreCaseAndKeepTheirSpelling) {
  Key root;
  root.create("CLSID\\{ABC}")->set("ProgID", std::string("X.Y.1"));
  ASSERT_NE(root.find_string("clsid\\{abc}", "progid"), nullptr);
  EXPECT_EQ(*root.find_string("clsid\\{abc}", "progid"), "X.Y.1");
  EXPECT_EQ(root.subkeys().begin()->first, "CLSID");
  EXPECT_EQ(root.create("a\\\\b"), nullptr);
  EXPECT_EQ(root.find("CLSID\\"), nullptr);
  EXPECT_TRUE(root.remove("Clsid\\{abc}"));
  EXPECT_TRUE(root.find("CLSID")->empty());
  EXPECT_FALSE(root.remove("CLSID\\{abc}"));
}

// Merging matches keys by name in any case and keeps the spelling already present. A value of the
// same name is overwritten, a value only in the target stays, and new subkeys are added.
TEST(RegistryKey, MergeAddsKeysAndReplacesValuesOfTheSameName) {
  Key root;
  root.create("CLSID\\{A}")->set("", std::string("old"));
  root.create("CLSID\\{B}")->set("kept", std::uint32_t{7});
  Key entries;
  entries.create("clsid\\{a}")->set("", std::string("new"));
  entries.create("CLSID\\{A}\\InprocServer32")->set("ThreadingModel", std::string("Apartment"));
  root.merge(entries);
  // find_string with only a path reads the default value, the one stored under the empty name.
  EXPECT_EQ(*root.find_string("CLSID\\{A}"), "new");
  EXPECT_EQ(*root.find_string("CLSID\\{A}\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(std::get<std::uint32_t>(*root.find("CLSID\\{B}")->get("kept")), 7u);
  EXPECT_EQ(root.subkeys().size(), 1u) << "one CLSID key, spelt as first given";
}

// Parsing what format wrote must give an equal tree, and formatting that tree again must give the
// same bytes. A key with no values still gets its own bracketed header, and a dword is written as
// lowercase hex.
TEST(RegistryText, RoundTripKeepsEveryKeyAndValue) {
  const Key tree = sample_tree();
  const std::string text = tarn::platform::registry::format(tree);
  Key parsed;
  ASSERT_TRUE(tarn::platform::registry::parse(text, parsed).ok()) << text;
  EXPECT_EQ(parsed, tree);
  EXPECT_EQ(tarn::platform::registry::format(parsed), text);
  EXPECT_NE(
      text.find("[HKEY_CLASSES_ROOT\\CLSID\\{3A7C1E52-6B90-4F1D-A2C4-7E0D95B3F618}\\Control]"),
      std::string::npos);
  EXPECT_NE(text.find("\"count\"=dword:deadbeef"), std::string::npos);
}

// The parser skips a leading UTF-8 byte order mark, CR before LF, blank lines and lines starting
// with a semicolon. It matches the root name in any case and allows spaces around '@', around '='
// and at line ends. '@' names the default value.
TEST(RegistryText, AcceptsCommentsBlankLinesCrLfAndBom) {
  Key parsed;
  const auto status = tarn::platform::registry::parse(
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n; a comment\r\n"
      "[hkey_classes_root\\A]\r\n  @ = \"x\"  \r\n",
      parsed);
  ASSERT_TRUE(status.ok()) << status.error;
  EXPECT_EQ(*parsed.find_string("A"), "x");
  // Text holding only blank lines parses even without the header line.
  EXPECT_TRUE(tarn::platform::registry::parse("  \n\n", parsed).ok());
}

TEST(RegistryText, RejectsMalformedTextWithTheLine) {
  const std::string header = "Windows Registry Editor Version 5.00\n";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"REGEDIT4\n", "line 1: not a registry file"},
      {header + "\"a\"=\"b\"\n", "line 2: value outside a key"},
      {header + "[HKEY_LOCAL_MACHINE\\A]\n", "line 2: key outside HKEY_CLASSES_ROOT"},
      {header + "[-HKEY_CLASSES_ROOT\\A]\n", "line 2: key outside"},
      {header + "[HKEY_CLASSES_ROOT\\A\n", "line 2: unterminated key name"},
      {header + "[HKEY_CLASSES_ROOT\\A\\\\B]\n", "line 2: empty key name"},
      {header + "[HKEY_CLASSES_ROOT\\]\n", "line 2: empty key name"},
      {header + "[HKEY_CLASSES_ROOT\\A]\n\"a\"=\"b\n", "line 3: unterminated string"},
      {header + "[HKEY_CLASSES_ROOT\\A]\n\"a\"=\"\\t\"\n", "line 3: unknown escape \\t"},
      {header + "[HKEY_CLASSES_ROOT\\A]\n\"a\"=\"b\" junk\n", "line 3: unexpected text"},
      {header + "[HKEY_CLASSES_ROOT\\A]\n\"a\"=hex:01,02\n", "line 3: unsupported value type"},
      {header + "[HKEY_CLASSES_ROOT\\A]\n\"a\"=dword:123456789\n", "line 3: bad dword"},
      {header + "[HKEY_CLASSES_ROOT\\A]\n\"a\"=dword:xyz\n", "line 3: bad dword"},
      {header + "[HKEY_CLASSES_ROOT\\A]\n\"a\" \"b\"\n", "line 3: expected '='"},
      {header + "[HKEY_CLASSES_ROOT\\A]\nname=\"b\"\n", "line 3: expected a quoted string"},
  };
  for (const auto& c : cases) {
    Key parsed;
    const auto status = tarn::platform::registry::parse(c.text, parsed);
    EXPECT_NE(status.error.find(c.error), std::string::npos) << c.text << " -> " << status.error;
  }
}

// The loop runs kMaxKeyDepth + 1 times, so the path is one segment deeper than the limit; with a
// limit of 3 it would hold four backslash-k segments.
TEST(RegistryText, RefusesKeysNestedBeyondTheLimit) {
  std::string path = "[HKEY_CLASSES_ROOT";
  for (int i = 0; i <= tarn::platform::registry::kMaxKeyDepth; ++i) path += "\\k";
  Key parsed;
  const auto status = tarn::platform::registry::parse(
      "Windows Registry Editor Version 5.00\n" + path + "]\n", parsed);
  EXPECT_NE(status.error.find("nested too deeply"), std::string::npos);
}

}  // namespace
