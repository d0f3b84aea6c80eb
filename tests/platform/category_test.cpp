/*
 * Registers component categories and class memberships with category_manager against the fixture's
 * registry file, then reads the whole stored tree back with Store and looks keys up by path. It
 * checks that descriptions are stored byte for byte under their locale and capped at 127
 * characters, and that removing a class's last category removes its key while the category
 * descriptions stay. A registry that cannot be created makes both calls fail with E_FAIL.
 */
#include <gtest/gtest.h>

#include "automation/category_manager.h"
#include "registry/store.h"
#include "temp_registry.h"

namespace {

using namespace tarn::platform::automation;

constexpr Guid kScriptable = make_guid("{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
constexpr Guid kInitializable = make_guid("{7DD95802-9882-11CF-9FA9-00AA006C42C4}");
constexpr Guid kClsid = make_guid("{3A7C1E52-6B90-4F1D-A2C4-7E0D95B3F618}");

class Categories : public TempRegistry {
 protected:
  // Reads the file afresh on each call, so every check sees what the previous call left on disk.
  tarn::platform::registry::Key stored() {
    tarn::platform::registry::Key root;
    EXPECT_TRUE(tarn::platform::registry::Store(registry_).read(root).ok());
    return root;
  }
};

TEST_F(Categories, DescriptionIsStoredExactlyUnderItsLocale) {
  // The runs of spaces and the trailing space must survive exactly.
  const CategoryInfo categories[] = {
      {kScriptable, 0x409, "Controls   that   are   safely   scriptable "},
      {kInitializable, 0x804, "安全初始化"},
  };
  ASSERT_EQ(category_manager().RegisterCategories(categories), S_OK);
  const auto root = stored();
  const auto* scriptable =
      root.find_string("Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "409");
  ASSERT_NE(scriptable, nullptr);
  EXPECT_EQ(*scriptable, "Controls   that   are   safely   scriptable ");
  EXPECT_EQ(*root.find_string("Component Categories\\" + to_string(kInitializable), "804"),
            "安全初始化");
}

TEST_F(Categories, LongDescriptionKeepsItsFirst127Characters) {
  const std::string ascii(130, 'a');
  std::string wide;
  // Each of these characters takes three bytes in UTF-8, so the stored cap of 127 characters is
  // 381 bytes.
  for (int i = 0; i < 130; ++i) wide += "控";
  const CategoryInfo categories[] = {{kScriptable, 0x409, ascii}, {kInitializable, 0x409, wide}};
  ASSERT_EQ(category_manager().RegisterCategories(categories), S_OK);
  const auto root = stored();
  EXPECT_EQ(*root.find_string("Component Categories\\" + to_string(kScriptable), "409"),
            ascii.substr(0, 127));
  EXPECT_EQ(*root.find_string("Component Categories\\" + to_string(kInitializable), "409"),
            wide.substr(0, 127 * 3));
}

TEST_F(Categories, ClassMembershipComesAndGoesCategoriesStay) {
  const CategoryInfo info[] = {{kScriptable, 0x409, "scriptable"}};
  ASSERT_EQ(category_manager().RegisterCategories(info), S_OK);
  const Guid both[] = {kScriptable, kInitializable};
  ASSERT_EQ(category_manager().RegisterClassImplCategories(kClsid, both), S_OK);
  const std::string implemented = "CLSID\\" + to_string(kClsid) + "\\Implemented Categories";
  // Two subkeys, one per category, even though kInitializable has no registered description.
  EXPECT_EQ(stored().find(implemented)->subkeys().size(), 2u);

  ASSERT_EQ(category_manager().UnRegisterClassImplCategories(kClsid, std::span(both, 1)), S_OK);
  EXPECT_NE(stored().find(implemented + "\\" + to_string(kInitializable)), nullptr);
  EXPECT_EQ(stored().find(implemented + "\\" + to_string(kScriptable)), nullptr);
  ASSERT_EQ(category_manager().UnRegisterClassImplCategories(kClsid, std::span(both + 1, 1)), S_OK);
  // Removing the class's last category also removes the Implemented Categories key itself.
  EXPECT_EQ(stored().find(implemented), nullptr);
  EXPECT_NE(stored().find("Component Categories\\" + to_string(kScriptable)), nullptr);
}

TEST_F(Categories, UnwritableRegistryFails) {
  // A plain file stands where the registry folder should be, so the registry path beneath it can
  // never be created.
  std::ofstream(dir_ / "file") << "x";
  ::setenv("CORVI_REGISTRY", (dir_ / "file" / "registry.reg").c_str(), 1);
  const CategoryInfo info[] = {{kScriptable, 0x409, "scriptable"}};
  EXPECT_EQ(category_manager().RegisterCategories(info), E_FAIL);
  EXPECT_EQ(category_manager().RegisterClassImplCategories(kClsid, std::span(&kScriptable, 1)),
            E_FAIL);
}

}  // namespace
