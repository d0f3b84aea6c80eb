/*
 * Tests the automation dispatch layer through a real object. Calculator declares its methods once
 * in a static DispatchMap, and its GetIDsOfNames and Invoke only forward to that map's find and
 * invoke. The tests check several things: names are found without regard to case, and each return
 * type becomes the matching Variant. Bad calls are refused before the member runs, and a thrown
 * bad_alloc becomes E_OUTOFMEMORY. They also cover QueryInterface and reference counts, the text
 * describe renders for a type library built from the map's interface_info, braced GUID parsing,
 * and naming of result codes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "automation/dispatch_map.h"

namespace {

using namespace tarn::platform::automation;

// Interface id given to the calculator's map. The QueryInterface test expects E_NOINTERFACE for
// it, so an iid in the map is not one the object answers to.
constexpr Guid kIid = make_guid("{0B5E7C3A-1D2F-4E60-8A9B-C0D1E2F30415}");

// An object with one method of each shape a control has.
class Calculator : public ComObject<IDispatch> {
 public:
  // The map is a function-local static, built on first use and then shared by every Calculator.
  // Each disp_function entry binds a member pointer and takes a name, a DISPID, a help string and
  // then one name per parameter. The description test shows that a non-empty help string is
  // printed after the signature and an empty one adds nothing.
  static const DispatchMap& map() {
    // Interface name, iid and help string, in the order the dispinterface line of the description
    // prints them.
    static const DispatchMap map(
        "_DCalculator", kIid, "calculator",
        {
            disp_function<&Calculator::Beep>("Beep", DISPID_ABOUTBOX, ""),
            disp_function<&Calculator::Version>("GetVersion", 1, "version"),
            disp_function<&Calculator::Length>("Length", 2, "length of a text", "text"),
            disp_function<&Calculator::Add>("Add", 3, "", "a", "b"),
            disp_function<&Calculator::Exhausted>("Exhausted", 4, ""),
        });
    return map;
  }

  // The object offers no type library of its own, so this always fails.
  HRESULT GetTypeLib(const TypeLibrary**) override { return E_FAIL; }
  HRESULT GetIDsOfNames(std::string_view name, DISPID* id) override { return map().find(name, id); }
  // Passing *this lets the map call the private members bound in map(), after it has checked the
  // id and the arguments.
  HRESULT Invoke(DISPID id, std::span<const Variant> args, Variant* result) override {
    return map().invoke(*this, id, args, result);
  }

  // Public so the tests can see whether a method really ran. seen keeps the exact BSTR pointers
  // that Length received, so a test can compare addresses rather than text.
  int beeps = 0;
  std::vector<BSTR> seen;

 private:
  void Beep() { ++beeps; }
  // A fresh BSTR on every call. Invoke must hand it over in result or, when result is null, free
  // it.
  BSTR Version() const { return SysAllocString(u"1.0.0.4"); }
  // The narrowing to uint8_t makes the result a UI1 Variant. For a null BSTR, SysStringLen gives
  // 0.
  std::uint8_t Length(BSTR text) {
    seen.push_back(text);
    return static_cast<std::uint8_t>(SysStringLen(text));
  }
  std::uint32_t Add(std::uint32_t a, std::uint32_t b) { return a + b; }
  // Throws instead of returning, so the test can check that invoke turns bad_alloc into
  // E_OUTOFMEMORY and leaves result Empty.
  BSTR Exhausted() { throw std::bad_alloc(); }
};

class Dispatch : public ::testing::Test {
 protected:
  // A new object for each test, so beeps and seen start at zero. The ComPtr holds one reference,
  // which the AddRef test counts.
  ComPtr<Calculator> object{new Calculator};
};

TEST_F(Dispatch, NamesAreFoundWithoutRegardToCase) {
  const struct {
    const char* name;
    DISPID id;
  } cases[] = {{"GetVersion", 1},
               {"getversion", 1},
               {"GETVERSION", 1},
               {"length", 2},
               {"Beep", DISPID_ABOUTBOX}};
  for (const auto& c : cases) {
    DISPID id = 0;
    // The case name is streamed into the failure message, so a failing row can be identified.
    EXPECT_EQ(object->GetIDsOfNames(c.name, &id), S_OK) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
  DISPID id = 0;
  // A prefix of a known name does not match, so the comparison is on the whole name. The empty
  // name is unknown as well.
  EXPECT_EQ(object->GetIDsOfNames("GetVersio", &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(object->GetIDsOfNames("", &id), DISP_E_UNKNOWNNAME);
}

TEST_F(Dispatch, InvokeReturnsEachResultType) {
  Variant result;
  // DISPID 1 is GetVersion, so the result is a BSTR.
  ASSERT_EQ(object->Invoke(1, {}, &result), S_OK);
  EXPECT_EQ(bstr_view(result.bstr()), u"1.0.0.4");

  std::vector<Variant> args;
  args.emplace_back(std::uint32_t{40});
  args.emplace_back(std::uint32_t{2});
  // Add(40, 2) through a uint32_t member gives a UI4 Variant holding 42.
  ASSERT_EQ(object->Invoke(3, args, &result), S_OK);
  EXPECT_EQ(result.type(), VarType::UI4);
  EXPECT_EQ(result.ui4(), 42u);

  // result still holds the UI4 42 from before. A void method must leave it Empty, so invoke
  // replaces any old value rather than skipping the write.
  ASSERT_EQ(object->Invoke(DISPID_ABOUTBOX, {}, &result), S_OK);
  EXPECT_EQ(result.type(), VarType::Empty);
  EXPECT_EQ(object->beeps, 1);

  ASSERT_EQ(object->Invoke(1, {}, nullptr), S_OK);  // result not wanted: freed, not leaked
}

// Length must receive the very pointer held in the Variant, not a copy. A null BSTR must arrive as
// null, which gives a length of 0.
TEST_F(Dispatch, StringArgumentsArriveAsGivenIncludingNull) {
  std::vector<Variant> args;
  args.push_back(Variant::adopt(SysAllocString(u"COM1")));
  Variant result;
  ASSERT_EQ(object->Invoke(2, args, &result), S_OK);
  EXPECT_EQ(result.ui1(), 4);
  EXPECT_EQ(object->seen.back(), args[0].bstr());

  // adopt(nullptr) yields a string argument that holds a null BSTR. Unlike a default-constructed
  // Variant, it is accepted by Length.
  args[0] = Variant::adopt(nullptr);
  ASSERT_EQ(object->Invoke(2, args, &result), S_OK);
  EXPECT_EQ(result.ui1(), 0);
  EXPECT_EQ(object->seen.back(), nullptr);
}

TEST_F(Dispatch, BadCallsAreRefusedBeforeTheMethodRuns) {
  std::vector<Variant> one;
  one.emplace_back(std::uint8_t{1});
  std::vector<Variant> text;
  text.push_back(Variant::adopt(nullptr));
  // One default-constructed, Empty Variant. It counts as an argument but is not a string.
  std::vector<Variant> empty_arg(1);
  const struct {
    DISPID id;
    std::span<const Variant> args;
    HRESULT expected;
  } cases[] = {
      {99, {}, DISP_E_MEMBERNOTFOUND},
      {2, {}, DISP_E_BADPARAMCOUNT},
      {DISPID_ABOUTBOX, one, DISP_E_BADPARAMCOUNT},
      {2, one, DISP_E_TYPEMISMATCH},
      {2, empty_arg, DISP_E_TYPEMISMATCH},
      {3, std::span<const Variant>(text.data(), 1), DISP_E_BADPARAMCOUNT},
  };
  for (const auto& c : cases) {
    // Preset to UI1 9 so each failing call can be seen not to write result.
    Variant result(std::uint8_t{9});
    EXPECT_EQ(object->Invoke(c.id, c.args, &result), c.expected) << c.id;
    EXPECT_EQ(result.ui1(), 9) << "result untouched";
  }
  // Neither Length nor Beep ran in any case above.
  EXPECT_TRUE(object->seen.empty());
  EXPECT_EQ(object->beeps, 0);
}

TEST_F(Dispatch, AResultThatCannotBeAllocatedIsOutOfMemory) {
  Variant result;
  EXPECT_EQ(object->Invoke(4, {}, &result), E_OUTOFMEMORY);
  // result stays Empty; no half-built value is left in it.
  EXPECT_EQ(result.type(), VarType::Empty);
}

TEST_F(Dispatch, QueryInterfaceAnswersOnlyItsInterfaces) {
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(object->QueryInterface(IUnknown::iid, unknown.put_void()), S_OK);
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(unknown->QueryInterface(IDispatch::iid, dispatch.put_void()), S_OK);
  EXPECT_EQ(static_cast<IDispatch*>(object.get()), dispatch.get());
  // Preset to non-null so the test sees QueryInterface clear the out pointer when it fails.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(kIid, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // A null out pointer is refused with E_INVALIDARG.
  EXPECT_EQ(object->QueryInterface(IUnknown::iid, nullptr), E_INVALIDARG);
  EXPECT_EQ(object->AddRef(), 4u);  // object, unknown, dispatch, this one
  EXPECT_EQ(object->Release(), 3u);
}

TEST(TypeLibrary, DescriptionShowsEveryMethodWithItsDispidAndTypes) {
  // Constructor arguments in order: library GUID, major and minor version (printed as 1.0), locale
  // 1033, name, help string, help file, interfaces and coclasses. The coclass entry with both
  // flags true is expected to print as [creatable, control], with _DCalculator as its default
  // dispinterface.
  const TypeLibrary library{make_guid("{9A8B7C6D-5E4F-4031-8A2B-1C0D9E8F7A6B}"),
                            1,
                            0,
                            1033,
                            "CalcLib",
                            "Calculator 模块",
                            "Calc.hlp",
                            {Calculator::map().interface_info()},
                            {{"Calculator", make_guid("{11111111-2222-3333-4444-555555555555}"),
                              "Calculator", true, true, "_DCalculator", ""}}};
  // The expected lines show the type mapping: void stays void, BSTR stays BSTR, uint8_t prints as
  // unsigned char and uint32_t as unsigned long. DISPID_ABOUTBOX prints as -552, and the non-ASCII
  // help string is kept as written.
  const std::string text = describe(library);
  for (const char* line : {
           "library CalcLib {9A8B7C6D-5E4F-4031-8A2B-1C0D9E8F7A6B} version 1.0 locale 1033\n",
           "  helpstring \"Calculator 模块\"  helpfile \"Calc.hlp\"\n",
           "  dispinterface _DCalculator {0B5E7C3A-1D2F-4E60-8A9B-C0D1E2F30415}  \"calculator\"\n",
           "    [id(-552)] void Beep()\n",
           "    [id(1)] BSTR GetVersion()  \"version\"\n",
           "    [id(2)] unsigned char Length(BSTR text)  \"length of a text\"\n",
           "    [id(3)] unsigned long Add(unsigned long a, unsigned long b)\n",
           "  coclass Calculator {11111111-2222-3333-4444-555555555555} [creatable, control]",
           "    [default] dispinterface _DCalculator\n",
       }) {
    // A substring search, so the order of lines and any other lines in the text do not matter. The
    // full text is printed on failure.
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
  }
}

TEST(Guid, ParsesTheBracedFormOnly) {
  // make_guid is constexpr and accepts lowercase hex, while to_string always writes uppercase
  // inside braces. data1 is the first group as a number and data4[7] is the last byte.
  constexpr Guid parsed = make_guid("{7dd95801-9882-11cf-9fa9-00aa006c42c4}");
  EXPECT_EQ(to_string(parsed), "{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
  EXPECT_EQ(parse_guid(to_string(parsed)), parsed);
  EXPECT_EQ(parsed.data1, 0x7DD95801u);
  EXPECT_EQ(parsed.data4[7], 0xC4);
  // Refused in order: missing braces, a short last group, a missing closing brace, a wrong
  // separator, a non-hex digit in the first or in the last group, and the empty string.
  for (const char* bad :
       {"7DD95801-9882-11CF-9FA9-00AA006C42C4", "{7DD95801-9882-11CF-9FA9-00AA006C42C}",
        "{7DD95801-9882-11CF-9FA9-00AA006C42C4", "{7DD95801x9882-11CF-9FA9-00AA006C42C4}",
        "{7DD9580G-9882-11CF-9FA9-00AA006C42C4}", "{7DD95801-9882-11CF-9FA9-00AA006C42CG}", ""}) {
    EXPECT_EQ(parse_guid(bad), std::nullopt) << bad;
  }
}

TEST(Result, NamesTheKnownCodes) {
  // Known codes are printed as NAME (0xHEX); any other code is printed as bare hex.
  EXPECT_EQ(describe_result(SELFREG_E_TYPELIB), "SELFREG_E_TYPELIB (0x80040200)");
  EXPECT_EQ(describe_result(SELFREG_E_CLASS), "SELFREG_E_CLASS (0x80040201)");
  EXPECT_EQ(describe_result(code(0x80001234)), "0x80001234");
  EXPECT_TRUE(failed(E_OUTOFMEMORY));
  // S_FALSE counts as success, so succeeded does not test for equality with S_OK.
  EXPECT_TRUE(succeeded(S_FALSE));
}

}  // namespace
