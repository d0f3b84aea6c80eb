/*
 * Builds the control's dispatch table and type library, and implements its drawing, its property
 * exchange and the about and version methods. Both tables live in function-local statics, built on
 * first use and kept for the module's lifetime. The type library takes its dispatch interface from
 * dispatch_map(), so the two cannot drift apart, and the map always exists before the library
 * does.
 */
#include "corvi_ctrl.h"

#include "automation_text.h"
#include "corvi_ids.h"
#include "corvi_resources.h"
#include "framework/dialog.h"

namespace corvi {

using tarn::platform::automation::disp_function;

const tarn::platform::automation::DispatchMap& CCorviCtrl::dispatch_map() {
  // Each entry binds a dispatch id to a member and its parameter names. Ids 1 to 10 are the
  // control's own, and AboutBox uses the standard about-box id. GetOcxVersion, id 8, is bound to
  // OcxTest, so both names return the same version text.
  static const tarn::platform::automation::DispatchMap map(
      "_DCorvi", kDispatchIid, "Corvi Control 的调度接口",
      {
          disp_function<&CCorviCtrl::AboutBox>("AboutBox",
                                               tarn::platform::automation::DISPID_ABOUTBOX, ""),
          disp_function<&CCorviCtrl::OcxTest>("OcxTest", 1, "方法AutoOcxTest"),
          disp_function<&CCorviCtrl::TurnOnScanner>("TurnOnScanner", 2, "方法TurnOnScanner"),
          disp_function<&CCorviCtrl::AutoTurnOnScanner>("AutoTurnOnScanner", 3,
                                                        "方法AutoTurnOnScanner"),
          disp_function<&CCorviCtrl::EnterCard>("EnterCard", 4, "方法EnterCard", "port"),
          disp_function<&CCorviCtrl::MoveCard>("MoveCard", 5, "方法MoveCard", "port"),
          disp_function<&CCorviCtrl::ReadMagcard>("ReadMagcard", 6, "方法ReadMagcard", "port"),
          disp_function<&CCorviCtrl::PrintData>("PrintData", 7, "方法PrintData", "data"),
          disp_function<&CCorviCtrl::OcxTest>("GetOcxVersion", 8, "方法GetOcxVersion"),
          disp_function<&CCorviCtrl::AutoPageLoad>("AutoPageLoad", 9, "方法AutoPageLoad"),
          disp_function<&CCorviCtrl::AutoPageUnload>("AutoPageUnload", 10, "方法AutoPageUnload"),
      });
  return map;
}

const tarn::platform::automation::TypeLibrary& CCorviCtrl::type_library() {
  // This describes one dispatch interface, an events interface with no members, and one class that
  // names both. Calling dispatch_map() here builds the map first if no call has built it yet.
  static const tarn::platform::automation::TypeLibrary library{
      kTypeLibId,
      kTypeLibMajor,
      kTypeLibMinor,
      kTypeLibLocale,
      "CorviLib",
      "Corvi ActiveX 控件模块",
      "Corvi.hlp",
      {dispatch_map().interface_info(),
       {"_DCorviEvents", kEventsIid, "Corvi Control 的事件接口", {}}},
      {{"Corvi", kControlClsid, "Corvi Control", true, true, "_DCorvi", "_DCorviEvents"}}};
  return library;
}

void CCorviCtrl::OnDraw(tarn::platform::framework::CDC* dc,
                        const tarn::platform::framework::CRect& bounds,
                        const tarn::platform::framework::CRect&) {
  // With a null device context the control draws nothing.
  if (dc == nullptr) return;
  // The bounds are filled white first, so nothing drawn earlier shows around the ellipse.
  dc->FillRect(bounds, tarn::platform::framework::kWhiteBrush);
  dc->Ellipse(bounds);
}

void CCorviCtrl::DoPropExchange(tarn::platform::framework::CPropExchange* px) {
  // The version number is exchanged first, and only then does the base class exchange its own
  // properties.
  ExchangeVersion(px, 0x00010000);
  COleControl::DoPropExchange(px);
}

void CCorviCtrl::AboutBox() {
  // This shows dialog 1 modally, with the control as its owner, and returns only when the user
  // closes it.
  tarn::platform::framework::CDialog(kAboutBoxDialog, this).DoModal();
}

tarn::platform::automation::BSTR CCorviCtrl::OcxTest() {
  const std::string version = file_version_text();
  return new_bstr(std::u16string(version.begin(), version.end()));
}

}  // namespace corvi
