// The Corvi control's card methods inside the test process, reached through the control's own
// dispatch interface, with the card-reader library replaced by a recording double.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "card_library_double.h"
#include "corvi_ctrl.h"
#include "framework/object_factory.h"

namespace corvi_test {

using tarn::platform::automation::Variant;
using Calls = std::vector<std::string>;

// Calls expected from EnterCard, in order, when the scripted position is '5' and the port is COM3;
// 30000 is the wait the method asks for.
inline const Calls kEntrySequence{"CommOpen(COM3)", "CheckCardPosition", "EnterCard(0x31, 30000)",
                                  "CommClose"};

// A failed set_string is only recorded as a test failure; the variant is returned either way.
inline Variant text_variant(std::u16string_view text) {
  Variant v;
  EXPECT_EQ(v.set_string(text), tarn::platform::automation::S_OK);
  return v;
}

class CardMethods : public ::testing::Test {
 protected:
  // Creates the control through the framework and keeps only its IDispatch, so tests reach the
  // methods the way a host does.
  void SetUp() override {
    tarn::platform::automation::ComPtr<tarn::platform::automation::IUnknown> object(
        tarn::platform::framework::create_object<corvi::CCorviCtrl>());
    ASSERT_TRUE(object);
    ASSERT_EQ(
        object->QueryInterface(tarn::platform::automation::IDispatch::iid, control_.put_void()),
        tarn::platform::automation::S_OK);
  }

  // Looks the method up by name on every call and passes the one argument. Both checks are
  // non-fatal, so a failing test goes on with an empty result.
  Variant call(const char* method, Variant port) {
    tarn::platform::automation::DISPID id = 0;
    EXPECT_EQ(control_->GetIDsOfNames(method, &id), tarn::platform::automation::S_OK);
    std::vector<Variant> args;
    args.push_back(std::move(port));
    Variant result;
    EXPECT_EQ(control_->Invoke(id, args, &result), tarn::platform::automation::S_OK) << method;
    return result;
  }
  std::uint8_t status(const char* method, std::u16string_view port = u"COM3") {
    return call(method, text_variant(port)).ui1();
  }
  // The string ReadMagcard returns; nothing for the null string.
  std::optional<std::u16string> stripe(std::u16string_view port = u"COM3") {
    const Variant result = call("ReadMagcard", text_variant(port));
    EXPECT_EQ(result.type(), tarn::platform::automation::VarType::Bstr);
    // A null BSTR becomes nullopt, which keeps it apart from an empty string.
    if (result.bstr() == nullptr) return std::nullopt;
    return std::u16string(tarn::platform::automation::bstr_view(result.bstr()));
  }

  // Declared before control_, so the double is installed before the control is created and removed
  // only after control_ is released.
  corvi_test::CardLibraryDouble library_;
  tarn::platform::automation::ComPtr<tarn::platform::automation::IDispatch> control_;
};

}  // namespace corvi_test
