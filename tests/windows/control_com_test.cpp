// Corvi.ocx loaded the way the system loads an in-process server, without registration: its
// class object, a control, the type library a host reads, the dispatch calls it makes, and when
// the module may be unloaded.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// clang-format off
#include <windows.h>
#include <oleauto.h>
#include <ocidl.h>
#include <objsafe.h>
#include <olectl.h>
#include <winver.h>
// clang-format on

#include "released.h"

namespace {

// Class ID the factory is requested for. The coclass in the type library and the class ID a
// persisted control reports must equal it.
const CLSID kControl = {
    0x3A7C1E52, 0x6B90, 0x4F1D, {0xA2, 0xC4, 0x7E, 0x0D, 0x95, 0xB3, 0xF6, 0x18}};
// A class ID the module does not serve, for the refusal check of DllGetClassObject.
const CLSID kNoSuchClass = {0x3A7C1E52, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();

// Fixture over the module, loaded once for the suite and never freed. Each test looks up the two
// exports and gets its own class factory for kControl. Every control is created through that
// factory. The unload checks count objects alive across the whole process.
class CorviModule : public ::testing::Test {
 protected:
  // Runs once before the first test. It initialises COM as a single-threaded apartment on the test
  // thread.
  static void SetUpTestSuite() {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    module_ = ::LoadLibraryW(L"Corvi.ocx");  // beside this program
  }
  // A failed load or a missing export ends each test with a failed assertion instead of a crash.
  void SetUp() override {
    ASSERT_NE(module_, nullptr);
    get_class_object_ = entry<GetClassObjectFn>("DllGetClassObject");
    can_unload_now_ = entry<CanUnloadNowFn>("DllCanUnloadNow");
    ASSERT_NE(get_class_object_, nullptr);
    ASSERT_NE(can_unload_now_, nullptr);
    // factory_ keeps its reference until the fixture is destroyed, which happens after the test
    // body's own objects are released.
    ASSERT_EQ(get_class_object_(kControl, IID_IClassFactory, factory_.out()), S_OK);
  }

  // Returns null when the export is missing. The cast goes through void* to turn FARPROC into the
  // wanted pointer type.
  template <class Fn>
  static Fn entry(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
  }

  // No outer unknown: the control is created on its own and asked for IDispatch, as a script host
  // does.
  HRESULT create(IDispatch** control) {
    return factory_->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(control));
  }

  // A new control, asked for `iid` through its IDispatch as a host does.
  template <class T>
  HRESULT create_as(REFIID iid, Released<T>& out) {
    Released<IDispatch> control;
    const HRESULT hr = create(&control.p);
    // On failure, the creation result is passed on. On success, the IDispatch reference is dropped
    // at scope end, leaving out as the only holder.
    return FAILED(hr) ? hr : control->QueryInterface(iid, out.out());
  }

  // inline static so that it is defined and initialised in the class.
  static inline HMODULE module_ = nullptr;
  GetClassObjectFn get_class_object_ = nullptr;
  CanUnloadNowFn can_unload_now_ = nullptr;
  Released<IClassFactory> factory_;
};

// A failed lookup records a failed expectation but still returns DISPID_UNKNOWN, so the test goes
// on.
DISPID id_of(IDispatch* control, const wchar_t* name) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << name;
  return id;
}

// Calls `id` with `args` (first argument first); the result and the failing argument's index.
HRESULT call(IDispatch* control, DISPID id, std::vector<VARIANT> args, VARIANT* result,
             UINT* bad_argument = nullptr, WORD flags = DISPATCH_METHOD) {
  // Invoke takes positional arguments last to first, so for {a, b}, rgvarg[0] is b.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  ::VariantInit(result);
  // Receives the failing argument's index when the caller did not ask for it.
  UINT ignored = 0;
  return control->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr,
                         bad_argument != nullptr ? bad_argument : &ignored);
}

VARIANT number(LONG value) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// Each method is checked three ways: by name and DISPID in the type info, by the object's own
// GetIDsOfNames, and by the result and parameter types of its FUNCDESC.
TEST_F(CorviModule, TypeLibraryShowsEveryMethodWithItsDispidAndTypes) {
  Released<IDispatch> control;
  ASSERT_EQ(create(&control.p), S_OK);
  Released<ITypeInfo> info;
  ASSERT_EQ(control->GetTypeInfo(0, 0, &info.p), S_OK);
  struct Expected {
    const wchar_t* name;
    MEMBERID id;
    std::vector<VARTYPE> params;
    VARTYPE result;
  };
  // -552 is the standard DISPID_ABOUTBOX. The other methods are numbered 1 to 10.
  const Expected methods[] = {
      {L"AboutBox", -552, {}, VT_VOID},        {L"OcxTest", 1, {}, VT_BSTR},
      {L"TurnOnScanner", 2, {}, VT_BSTR},      {L"AutoTurnOnScanner", 3, {}, VT_BSTR},
      {L"EnterCard", 4, {VT_BSTR}, VT_UI1},    {L"MoveCard", 5, {VT_BSTR}, VT_UI1},
      {L"ReadMagcard", 6, {VT_BSTR}, VT_BSTR}, {L"PrintData", 7, {VT_BSTR}, VT_UI1},
      {L"GetOcxVersion", 8, {}, VT_BSTR},      {L"AutoPageLoad", 9, {}, VT_UI4},
      {L"AutoPageUnload", 10, {}, VT_UI4},
  };
  for (const Expected& method : methods) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(method.name)};
    MEMBERID id = 0;
    ASSERT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK) << method.name;
    EXPECT_EQ(id, method.id) << method.name;
    EXPECT_EQ(id_of(control.p, method.name), method.id) << "the object agrees";
  }
  // TYPEATTR and FUNCDESC belong to the type info and are handed back through its Release calls.
  // cFuncs is copied out first.
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
  const WORD functions = attributes->cFuncs;
  info->ReleaseTypeAttr(attributes);
  int found = 0;
  for (WORD i = 0; i < functions; ++i) {
    FUNCDESC* function = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &function), S_OK);
    for (const Expected& method : methods) {
      // Functions whose memid matches no expected method are passed over without failing.
      if (method.id != function->memid) continue;
      ++found;
      EXPECT_EQ(function->elemdescFunc.tdesc.vt, method.result) << method.name;
      // Checked with ASSERT first, so the loop below never indexes past method.params.
      ASSERT_EQ(function->cParams, static_cast<SHORT>(method.params.size())) << method.name;
      for (SHORT p = 0; p < function->cParams; ++p)
        EXPECT_EQ(function->lprgelemdescParam[p].tdesc.vt, method.params[p]) << method.name;
    }
    info->ReleaseFuncDesc(function);
  }
  // 11 matches means each expected method was found once among the type info's functions.
  EXPECT_EQ(found, 11);
}

// IProvideClassInfo must give the coclass itself (TKIND_COCLASS), under kControl's GUID.
TEST_F(CorviModule, ClassInfoIsTheControlsCoclass) {
  Released<IProvideClassInfo> provider;
  ASSERT_EQ(create_as(IID_IProvideClassInfo, provider), S_OK);
  Released<ITypeInfo> info;
  ASSERT_EQ(provider->GetClassInfo(&info.p), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, kControl));
  info->ReleaseTypeAttr(attributes);
}

TEST_F(CorviModule, CallsConvertTheirArgumentsAndBadCallsAreRefused) {
  Released<IDispatch> control;
  ASSERT_EQ(create(&control.p), S_OK);
  VARIANT result;
  // A lowercase name must still resolve to DISPID 8.
  ASSERT_EQ(call(control.p, id_of(control.p, L"getocxversion"), {}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(result.bstrVal), L"1.0.0.4");
  ::VariantClear(&result);
  // DISPID 8 must also answer a property get.
  ASSERT_EQ(call(control.p, 8, {}, &result, nullptr, DISPATCH_PROPERTYGET), S_OK);
  ::VariantClear(&result);

  // A number where the port is expected becomes its text: no port "12345" opens.
  ASSERT_EQ(call(control.p, 4, {number(12345)}, &result), S_OK);
  // The number arrives as the text "12345", and EnterCard answers with the byte '1' instead of a
  // failed call.
  EXPECT_EQ(result.vt, VT_UI1);
  EXPECT_EQ(result.bVal, '1');

  // Starts at 99, so the test sees Invoke overwrite it with 0, the index of the refused argument.
  UINT bad = 99;
  VARIANT null_value;
  ::VariantInit(&null_value);
  null_value.vt = VT_NULL;
  // VT_NULL cannot become the port's text, so Invoke refuses it and names argument 0.
  EXPECT_EQ(call(control.p, 4, {null_value}, &result, &bad), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(bad, 0u);
  // EnterCard is called without its port.
  EXPECT_EQ(call(control.p, 4, {}, &result), DISP_E_BADPARAMCOUNT);
  // 99 is no member. A property put on DISPID 8 is refused the same way.
  EXPECT_EQ(call(control.p, 99, {}, &result), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(call(control.p, 8, {}, &result, nullptr, DISPATCH_PROPERTYPUT), DISP_E_MEMBERNOTFOUND);
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"NoSuchMethod")};
  DISPID id = 0;
  EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  // The 0 set before the call is overwritten with DISPID_UNKNOWN.
  EXPECT_EQ(id, DISPID_UNKNOWN);
  // A null name pointer is refused with E_INVALIDARG.
  LPOLESTR no_name[] = {nullptr};
  EXPECT_EQ(control->GetIDsOfNames(IID_NULL, no_name, 1, 0, &id), E_INVALIDARG);
  // cArgs claims 1 while rgvarg is null. Invoke must refuse this with E_INVALIDARG, not read the
  // missing argument.
  DISPPARAMS without_arguments{nullptr, nullptr, 1, 0};
  EXPECT_EQ(control->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &without_arguments, &result, nullptr,
                            nullptr),
            E_INVALIDARG);
}

// A host's property bag of numbers, as a page's <param> elements give them.
class NumberBag final : public IPropertyBag {
 public:
  // Only IUnknown and IPropertyBag are answered. No reference is added, because the counts are
  // fixed.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = iid == IID_IUnknown || iid == IID_IPropertyBag ? this : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  // Constant counts: the bag lives on the test's stack and outlives every call into it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // A name the bag lacks gives E_INVALIDARG; the control then keeps that property's default.
  // Values are handed out as VT_I4.
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    const auto it = values.find(name);
    if (it == values.end()) return E_INVALIDARG;
    value->vt = VT_I4;
    value->lVal = static_cast<LONG>(it->second);
    return S_OK;
  }
  // Whatever the control writes is converted to VT_UI4; for example, _Version 0x10000 is stored as
  // 65536. A value that cannot be converted fails the Save.
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) override {
    VARIANT number;
    ::VariantInit(&number);
    if (FAILED(::VariantChangeType(&number, value, 0, VT_UI4))) return E_INVALIDARG;
    values[name] = number.ulVal;
    return S_OK;
  }
  // Public, so tests fill the bag and compare it whole.
  std::map<std::wstring, ULONG> values;
};

TEST_F(CorviModule, PersistsTheFrameworksStateThroughTheHostsBag) {
  Released<IPersistPropertyBag> persist;
  ASSERT_EQ(create_as(IID_IPersistPropertyBag, persist), S_OK);
  CLSID clsid{};
  EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, kControl));
  // InitNew sets the defaults. Save, with both flags TRUE, clears dirty and writes every property.
  ASSERT_EQ(persist->InitNew(), S_OK);
  NumberBag saved;
  ASSERT_EQ(persist->Save(&saved, TRUE, TRUE), S_OK);
  // The bag carries the extent in pixels: the default is 100 x 50.
  EXPECT_EQ(saved.values, (std::map<std::wstring, ULONG>{
                              {L"_ExtentX", 100}, {L"_ExtentY", 50}, {L"_Version", 0x10000}}));

  NumberBag page;
  // The page gives _ExtentX and _Version but no _ExtentY, so Load takes 320 and keeps 50.
  page.values = {{L"_ExtentX", 320}, {L"_Version", 0x10000}};
  ASSERT_EQ(persist->Load(&page, nullptr), S_OK);
  NumberBag again;
  ASSERT_EQ(persist->Save(&again, TRUE, TRUE), S_OK);
  EXPECT_EQ(again.values[L"_ExtentX"], 320u);
  EXPECT_EQ(again.values[L"_ExtentY"], 50u) << "what the page lacks keeps its default";
}

// The saved properties of `persist`, through the host's bag.
std::map<std::wstring, ULONG> properties_of(IPersistPropertyBag* persist) {
  // A fresh bag on each call, so the map holds exactly what Save wrote.
  NumberBag bag;
  EXPECT_EQ(persist->Save(&bag, TRUE, TRUE), S_OK);
  return bag.values;
}

// The caller owns the one reference. The HGLOBAL is freed when the stream is released, because
// fDeleteOnRelease is TRUE.
IStream* stream_of(const std::vector<unsigned char>& bytes) {
  IStream* stream = nullptr;
  EXPECT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ULONG written = 0;
  stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  // Rewinds to the start; otherwise Load would begin at the end and find no bytes.
  stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  return stream;
}

TEST_F(CorviModule, KeepsItsExtentInHimetricAndItsPropertiesInAStream) {
  Released<IOleObject> object;
  ASSERT_EQ(create_as(IID_IOleObject, object), S_OK);
  Released<IPersistStreamInit> persist;
  ASSERT_EQ(object->QueryInterface(IID_IPersistStreamInit, persist.out()), S_OK);
  ASSERT_EQ(persist->InitNew(), S_OK);
  SIZEL extent{};
  ASSERT_EQ(object->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 2646);  // 100 x 50 pixels at 96 pixels an inch
  // At 2540 HIMETRIC units an inch, 50 × 2540 / 96 = 1322.9 rounds to 1323, and 100 pixels gives
  // 2645.8, which rounds to 2646.
  EXPECT_EQ(extent.cy, 1323);
  // A freshly initialised control is not dirty. SetExtent makes it dirty, and Save with TRUE
  // clears it again.
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  SIZEL wider{8467, 2646};  // 320 x 100 pixels
  ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &wider), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  // Only DVASPECT_CONTENT has an extent. A width of 0 is refused.
  EXPECT_EQ(object->SetExtent(DVASPECT_ICON, &wider), DV_E_DVASPECT);
  SIZEL empty{0, 10};
  EXPECT_EQ(object->SetExtent(DVASPECT_CONTENT, &empty), E_INVALIDARG);

  Released<IStream> stream;
  ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, &stream.p), S_OK);
  ASSERT_EQ(persist->Save(stream.p, TRUE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  ULARGE_INTEGER size{}, end{};
  // GetSizeMax must equal the bytes Save wrote. The written size is taken as the stream's position
  // after saving, through a zero Seek from the current position.
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &end), S_OK);
  EXPECT_EQ(size.QuadPart, end.QuadPart);

  // A second control loads the stream. It must report 8467 and 2646 HIMETRIC as 320 x 100 pixels
  // (8467 × 96 / 2540 = 320.0).
  Released<IPersistStreamInit> other;
  ASSERT_EQ(create_as(IID_IPersistStreamInit, other), S_OK);
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(other->Load(stream.p), S_OK);
  Released<IPersistPropertyBag> bag;
  ASSERT_EQ(other->QueryInterface(IID_IPersistPropertyBag, bag.out()), S_OK);
  EXPECT_EQ(properties_of(bag.p),
            (std::map<std::wstring, ULONG>{
                {L"_ExtentX", 320}, {L"_ExtentY", 100}, {L"_Version", 0x10000}}));
}

TEST_F(CorviModule, RefusesABrokenStreamAndKeepsItsProperties) {
  Released<IPersistStreamInit> persist;
  ASSERT_EQ(create_as(IID_IPersistStreamInit, persist), S_OK);
  Released<IPersistPropertyBag> bag;
  ASSERT_EQ(persist->QueryInterface(IID_IPersistPropertyBag, bag.out()), S_OK);
  NumberBag page;
  page.values = {{L"_ExtentX", 200}};
  // Loading 200 first makes the state differ from the defaults, so a partly applied load would
  // show.
  ASSERT_EQ(bag->Load(&page, nullptr), S_OK);
  const auto before = properties_of(bag.p);
  // The layout, as the well-formed stream below shows: a 4-byte little-endian count, then for each
  // property a 2-byte name length, the name's bytes, and a 4-byte value. So {0x01, 0x01, 0, 0} is
  // 257 and {0x00, 0x01} is 256.
  const std::vector<std::vector<unsigned char>> broken = {
      {},                                   // no count
      {1, 0, 0},                            // the count cut short
      {0x01, 0x01, 0, 0},                   // 257 properties
      {1, 0, 0, 0, 0x00, 0x01},             // a name of 256 bytes
      {1, 0, 0, 0, 8, 0, '_', 'E', 'x'},    // the name ends early
      {1, 0, 0, 0, 2, 0, 'a', 'b', 1, 2},   // the value ends early
      {2, 0, 0, 0, 1, 0, 'a', 1, 0, 0, 0},  // the second property is missing
  };
  // Every broken stream must fail with E_FAIL and leave the properties as they were.
  for (const auto& bytes : broken) {
    Released<IStream> stream;
    // stream.p adopts the reference stream_of returns.
    stream.p = stream_of(bytes);
    EXPECT_EQ(persist->Load(stream.p), E_FAIL) << bytes.size() << " bytes";
    EXPECT_EQ(properties_of(bag.p), before);
  }
  // Names the control does not have are skipped; those missing take their defaults.
  Released<IStream> stream;
  // Count 2: "Bogus" = 7 is not a property of the control and is skipped, and then _ExtentY = 77.
  // _ExtentX is back at 100 although 200 was loaded before, so a successful Load starts from the
  // defaults.
  stream.p = stream_of({2, 0, 0,   0,   5,   0,   'B', 'o', 'g', 'u', 's', 7, 0, 0, 0,  //
                        8, 0, '_', 'E', 'x', 't', 'e', 'n', 't', 'Y', 77,  0, 0, 0});
  ASSERT_EQ(persist->Load(stream.p), S_OK);
  EXPECT_EQ(properties_of(bag.p),
            (std::map<std::wstring, ULONG>{
                {L"_ExtentX", 100}, {L"_ExtentY", 77}, {L"_Version", 0x10000}}));
  // A null stream is refused with E_POINTER.
  EXPECT_EQ(persist->Load(nullptr), E_POINTER);
}

// A container's event sink that counts the references the control holds.
class Sink final : public IDispatch {
 public:
  // With dispatch false, only IUnknown is answered, like a container offering the wrong interface.
  explicit Sink(bool dispatch) : dispatch_(dispatch) {}
  // A successful query adds a reference, so references held by the control show in the count.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = iid == IID_IUnknown || (dispatch_ && iid == IID_IDispatch) ? this : nullptr;
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // Counts only, never deletes. The count starts at 1 for the test's own object, so anything above
  // 1 is held by the control.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  // Not implemented; these tests watch only the reference counts.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  ULONG references = 1;

 private:
  bool dispatch_;
};

TEST_F(CorviModule, OffersOneConnectionPointForItsEventInterface) {
  // The event interface whose connection point the control offers.
  const IID events = {0x71E05C9A, 0x4D28, 0x4B31, {0x9F, 0x6E, 0xA3, 0xC8, 0xB2, 0xD1, 0xE0, 0x74}};
  Released<IConnectionPointContainer> container;
  ASSERT_EQ(create_as(IID_IConnectionPointContainer, container), S_OK);
  Released<IConnectionPoint> none;
  // The control offers no property-notify connection point.
  EXPECT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, &none.p),
            CONNECT_E_NOCONNECTION);
  Released<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(events, &point.p), S_OK);
  IID iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, events));

  Sink sink(true), stranger(false);
  DWORD cookie = 0, other = 0;
  // Advise must keep exactly one reference: 1 → 2.
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  EXPECT_EQ(sink.references, 2u);
  // stranger has no IDispatch, so connecting fails. Any reference taken while trying must be given
  // back, leaving the count at 1.
  EXPECT_EQ(point->Advise(&stranger, &other), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(stranger.references, 1u);
  // A cookie never handed out is refused. So is a cookie already unadvised.
  EXPECT_EQ(point->Unadvise(cookie + 1), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  EXPECT_EQ(sink.references, 1u);
  EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);

  Released<IEnumConnectionPoints> list;
  ASSERT_EQ(container->EnumConnectionPoints(&list.p), S_OK);
  IConnectionPoint* found[2] = {};
  ULONG count = 0;
  // Asking for 2 when only 1 exists gives S_FALSE with count 1. The entry is the same object as
  // point and carries a reference of its own, which is released.
  EXPECT_EQ(list->Next(2, found, &count), S_FALSE);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(found[0], point.p);
  found[0]->Release();
  // The enumerator is now exhausted.
  EXPECT_EQ(list->Next(1, found, nullptr), S_FALSE);

  // A sink still connected when the container lets go is released with the control.
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  // Dropping the point, the container and the enumerator releases the last references to the
  // control. Its destruction must release the still-connected sink, back to 1, and leave nothing
  // holding the module.
  point.reset();
  container.reset();
  list.reset();
  EXPECT_EQ(sink.references, 1u);
  EXPECT_EQ(can_unload_now_(), S_OK);
}

TEST_F(CorviModule, IsActivatedOnlyInAContainersWindow) {
  Released<IOleObject> object;
  ASSERT_EQ(create_as(IID_IOleObject, object), S_OK);
  RECT place{0, 0, 100, 50};
  // With no client site and no window, in-place activation gives E_UNEXPECTED. Hiding succeeds,
  // and an unknown verb such as -99 gives E_NOTIMPL.
  EXPECT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, nullptr, &place),
            E_UNEXPECTED);
  EXPECT_EQ(object->DoVerb(OLEIVERB_HIDE, nullptr, nullptr, 0, nullptr, &place), S_OK);
  EXPECT_EQ(object->DoVerb(-99, nullptr, nullptr, 0, nullptr, &place), E_NOTIMPL);
  Released<IOleInPlaceObject> in_place;
  ASSERT_EQ(object->QueryInterface(IID_IOleInPlaceObject, in_place.out()), S_OK);
  // Set to a non-null value first, so the test sees GetWindow clear it on failure.
  HWND window = reinterpret_cast<HWND>(1);
  EXPECT_EQ(in_place->GetWindow(&window), E_FAIL);
  EXPECT_EQ(window, nullptr);
  // The control is not active in place, so the rectangles are refused, while deactivating still
  // answers S_OK.
  EXPECT_EQ(in_place->SetObjectRects(&place, &place), OLE_E_NOT_INPLACEACTIVE);
  EXPECT_EQ(in_place->InPlaceDeactivate(), S_OK);
  Released<IOleControl> control;
  ASSERT_EQ(object->QueryInterface(IID_IOleControl, control.out()), S_OK);
  CONTROLINFO info{};
  info.cb = sizeof info;
  // Set to 5 so the test sees GetControlInfo overwrite it with 0 accelerators.
  info.cAccel = 5;
  EXPECT_EQ(control->GetControlInfo(&info), S_OK);
  EXPECT_EQ(info.cAccel, 0);
  EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
}

TEST_F(CorviModule, IsSafeForScriptingAndInitialisation) {
  Released<IObjectSafety> safety;
  ASSERT_EQ(create_as(IID_IObjectSafety, safety), S_OK);
  // For IDispatch and IPersistPropertyBag, both options must be supported and setting both
  // accepted. IClassFactory answers E_NOINTERFACE.
  const DWORD both = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  for (REFIID iid : {IID_IDispatch, IID_IPersistPropertyBag}) {
    DWORD supported = 0, enabled = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(iid, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, both);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(iid, both, both), S_OK);
  }
  DWORD supported = 0, enabled = 0;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IClassFactory, &supported, &enabled),
            E_NOINTERFACE);
}

TEST_F(CorviModule, DrawsAWhiteRectangleWithAnInscribedEllipseIntoTheHostsContext) {
  Released<IViewObject> view;
  ASSERT_EQ(create_as(IID_IViewObject, view), S_OK);
  BITMAPINFO info{};
  // The negative height makes the DIB top-down, so row 0 is the top row. At 32 bits, each pixel is
  // one DWORD at bits[y * 100 + x].
  info.bmiHeader = {sizeof info.bmiHeader, 100, -50, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = ::CreateCompatibleDC(nullptr);
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ previous = ::SelectObject(dc, bitmap);
  const RECTL bounds{0, 0, 100, 50};
  EXPECT_EQ(
      view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0),
      S_OK);
  ::GdiFlush();
  // Keeps the low three bytes, the colour, and drops the unused top byte.
  const auto pixel = [&](int x, int y) {
    return static_cast<const DWORD*>(bits)[y * 100 + x] & 0xFFFFFF;
  };
  EXPECT_EQ(pixel(0, 0), 0xFFFFFFu) << "corners are the white rectangle";
  EXPECT_EQ(pixel(99, 49), 0xFFFFFFu);
  EXPECT_EQ(pixel(50, 25), 0xFFFFFFu) << "inside, the white brush";
  EXPECT_EQ(pixel(50, 0), 0u) << "the ellipse touches the top edge in black";
  EXPECT_EQ(pixel(0, 25), 0u) << "and the left edge";
  // Only DVASPECT_CONTENT is drawn.
  EXPECT_EQ(
      view->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0),
      DV_E_DVASPECT);
  ::SelectObject(dc, previous);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
}

// With a buffer size of 0, LoadStringW stores a pointer to the resource's own string, which has no
// terminator. The returned length bounds the copy, and a missing ID gives 0 and an empty string.
std::wstring string_resource(HMODULE module, UINT id) {
  const wchar_t* text = nullptr;
  const int length = ::LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
  return length > 0 ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
}

TEST_F(CorviModule, CarriesItsStringsIconToolboxBitmapAndVersion) {
  EXPECT_EQ(string_resource(module_, 1), L"Corvi Control");
  EXPECT_EQ(string_resource(module_, 2), L"Corvi Property Page");
  EXPECT_EQ(string_resource(module_, 200), L"\u5E38\u89C4");  // "常规"
  EXPECT_NE(::LoadIconW(module_, MAKEINTRESOURCEW(1)), nullptr);
  HBITMAP toolbox = ::LoadBitmapW(module_, MAKEINTRESOURCEW(1));
  ASSERT_NE(toolbox, nullptr);
  BITMAP size{};
  ::GetObjectW(toolbox, sizeof size, &size);
  // The toolbox bitmap must be 16 x 15.
  EXPECT_EQ(size.bmWidth, 16);
  EXPECT_EQ(size.bmHeight, 15);
  ::DeleteObject(toolbox);

  wchar_t path[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(module_, path, MAX_PATH), 0u);
  // The size is 0 when there is no version resource, which the next assertion catches.
  std::vector<char> info(::GetFileVersionInfoSizeW(path, nullptr));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(::GetFileVersionInfoW(path, 0, static_cast<DWORD>(info.size()), info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The high and low words give 1.0 and 0.4, that is 1.0.0.4.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000004u);
  WORD* translation = nullptr;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
  // 0x0804 and 936 (0x3A8) together form the StringFileInfo key 080403a8 queried below.
  EXPECT_EQ(translation[0], 0x0804);
  EXPECT_EQ(translation[1], 936);
  wchar_t* version = nullptr;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\080403a8\\FileVersion",
                               reinterpret_cast<void**>(&version), &length));
  EXPECT_EQ(std::wstring(version), L"1.0.0.4");
}

TEST_F(CorviModule, UnloadsOnlyWithoutObjectsAndLocks) {
  // Holds only if no control from an earlier test is still alive.
  EXPECT_EQ(can_unload_now_(), S_OK);
  {
    Released<IDispatch> control;
    ASSERT_EQ(create(&control.p), S_OK);
    // A live control keeps the module. Releasing it at the end of the block lets the module go.
    EXPECT_EQ(can_unload_now_(), S_FALSE);
  }
  EXPECT_EQ(can_unload_now_(), S_OK);
  // A server lock counts like an object until it is taken off.
  ASSERT_EQ(factory_->LockServer(TRUE), S_OK);
  EXPECT_EQ(can_unload_now_(), S_FALSE);
  ASSERT_EQ(factory_->LockServer(FALSE), S_OK);
  EXPECT_EQ(can_unload_now_(), S_OK);

  Released<IUnknown> outer_object;
  // The factory is passed as the outer unknown only to request aggregation, which must be refused
  // with CLASS_E_NOAGGREGATION.
  IUnknown* outer = reinterpret_cast<IUnknown*>(factory_.p);
  EXPECT_EQ(factory_->CreateInstance(outer, IID_IUnknown, outer_object.out()),
            CLASS_E_NOAGGREGATION);
  Released<IClassFactory> none;
  // A class the module does not serve gives CLASS_E_CLASSNOTAVAILABLE.
  EXPECT_EQ(get_class_object_(kNoSuchClass, IID_IClassFactory, none.out()),
            CLASS_E_CLASSNOTAVAILABLE);
}

}  // namespace
