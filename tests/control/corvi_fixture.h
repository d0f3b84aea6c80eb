// The control as a host meets it: libCorvi.so registered in a registry of the test's own and
// created by its ProgID, with a client site that records message boxes and dialogs, and the
// stand-in printer library's folder (spool, scan queue, call log) in the test's folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "automation/create_object.h"
#include "automation/dispatch.h"
#include "framework/ole_interfaces.h"
#include "scratch_dir.h"

namespace corvi_test {

// std::filesystem::canonical throws when the path does not exist, so a missing module fails at
// static initialisation, before any test starts.
inline const std::string kModule = std::filesystem::canonical(CORVI_MODULE_PATH).string();

// Answers every message box and dialog with IDOK and keeps each one in arrival order, so a test
// can compare exactly which boxes the control raised. Nothing here clears the vectors, so a test
// that loops over cases clears boxes itself.
class RecordingSite : public tarn::platform::framework::IClientSite {
 public:
  using Box = std::tuple<std::string, std::string, std::uint32_t>;  // text, caption, style
  int ShowMessageBox(const std::string& text, const std::string& caption,
                     std::uint32_t style) override {
    boxes.emplace_back(text, caption, style);
    return tarn::platform::framework::IDOK;
  }
  int ShowDialog(const tarn::platform::framework::DialogTemplate& dialog) override {
    dialogs.push_back(dialog);
    return tarn::platform::framework::IDOK;
  }
  std::vector<Box> boxes;
  std::vector<tarn::platform::framework::DialogTemplate> dialogs;
};

class CorviFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_ = (dir_ / "registry.reg").string();
    ::setenv("CORVI_REGISTRY", registry_.c_str(), 1);
    ::setenv("RKPRINTER_DIR", (dir_ / "printer").c_str(), 1);
    // Tests set these overrides and do not always unset them, so they are cleared here to give
    // each test the default printer that enumerates as USB@RKP001.
    for (const char* name : {"RKPRINTER_FAIL", "RKPRINTER_ENUM", "RKPRINTER_NAME"})
      ::unsetenv(name);
    std::string why;
    ASSERT_EQ(tarn::platform::automation::load_module(kModule, &module_, &why),
              tarn::platform::automation::S_OK)
        << why;
  }
  void TearDown() override {
    // The control is released first, because its remaining reference would keep the module busy
    // and the unload check below would fail.
    control_.reset();
    EXPECT_EQ(module_.can_unload_now(), tarn::platform::automation::S_OK)
        << "an object outlived its test";
    ::unsetenv("CORVI_REGISTRY");
    ::unsetenv("RKPRINTER_DIR");
  }

  // Registers the module and creates the control, with the recording site.
  void create_control() {
    ASSERT_EQ(module_.register_server(), tarn::platform::automation::S_OK);
    std::string why;
    // put_void hands the ComPtr's slot to the call, which fills it with the IDispatch pointer; on
    // failure why carries the reason into the assertion message.
    ASSERT_EQ(tarn::platform::automation::create_by_prog_id(
                  "Corvi.CorviCtrl.1", tarn::platform::automation::IDispatch::iid,
                  control_.put_void(), &why),
              tarn::platform::automation::S_OK)
        << why;
    tarn::platform::automation::ComPtr<tarn::platform::framework::IOleObject> ole;
    ASSERT_EQ(control_->QueryInterface(tarn::platform::framework::IOleObject::iid, ole.put_void()),
              tarn::platform::automation::S_OK);
    // Without a client site, the control's message boxes and dialogs would not reach site_, and
    // the box assertions would see nothing.
    ASSERT_EQ(ole->SetClientSite(&site_), tarn::platform::automation::S_OK);
  }

  // Resolves the name to a DISPID, then invokes it. Failures are EXPECTs naming the method, so the
  // test goes on with an empty result instead of stopping.
  tarn::platform::automation::Variant call(
      const char* method, std::vector<tarn::platform::automation::Variant> args = {}) {
    tarn::platform::automation::DISPID id = 0;
    EXPECT_EQ(control_->GetIDsOfNames(method, &id), tarn::platform::automation::S_OK) << method;
    tarn::platform::automation::Variant result;
    EXPECT_EQ(control_->Invoke(id, args, &result), tarn::platform::automation::S_OK) << method;
    return result;
  }

  static std::vector<tarn::platform::automation::Variant> text_arg(std::u16string_view text) {
    std::vector<tarn::platform::automation::Variant> args(1);
    EXPECT_EQ(args[0].set_string(text), tarn::platform::automation::S_OK);
    return args;
  }

  // A string result; nothing for the null string.
  static std::optional<std::u16string> text(const tarn::platform::automation::Variant& result) {
    // A null BSTR gives nullopt and an empty one gives an empty string, a difference the scanner
    // tests rely on.
    EXPECT_EQ(result.type(), tarn::platform::automation::VarType::Bstr);
    if (result.bstr() == nullptr) return std::nullopt;
    return std::u16string(tarn::platform::automation::bstr_view(result.bstr()));
  }

  // scratch_ must stay declared before dir_, since dir_ is initialised from scratch_.path() and
  // members are built in declaration order.
  tarn_test::ScratchDir scratch_{"corvi-test"};
  const std::filesystem::path dir_ = scratch_.path();
  std::string registry_;
  tarn::platform::automation::ModuleEntryPoints module_{};
  RecordingSite site_;
  tarn::platform::automation::ComPtr<tarn::platform::automation::IDispatch>
      control_;  // released before the site goes
};

}  // namespace corvi_test
