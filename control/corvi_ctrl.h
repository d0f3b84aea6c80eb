// The Corvi control: its automation interface `_DCorvi` and the method bodies behind it, which
// drive the card reader (card_methods.cpp), the printer (printer_methods.cpp) and the scanner
// (scanner_methods.cpp). It keeps no state between calls.
#pragma once

#include <cstdint>

#include "automation/bstr.h"
#include "framework/ole_control.h"

namespace corvi {

class CCorviCtrl : public tarn::platform::framework::COleControl {
 public:
  class CCorviCtrlFactory;

  static const tarn::platform::automation::DispatchMap& dispatch_map();
  static const tarn::platform::automation::TypeLibrary& type_library();

 protected:
  const tarn::platform::automation::DispatchMap& GetDispatchMap() const override {
    return dispatch_map();
  }
  const tarn::platform::automation::TypeLibrary& GetTypeLibrary() const override {
    return type_library();
  }
  void OnDraw(tarn::platform::framework::CDC* dc, const tarn::platform::framework::CRect& bounds,
              const tarn::platform::framework::CRect& invalid) override;
  void DoPropExchange(tarn::platform::framework::CPropExchange* px) override;

 private:
  void AboutBox();
  tarn::platform::automation::BSTR OcxTest();  // also GetOcxVersion
  tarn::platform::automation::BSTR TurnOnScanner();
  tarn::platform::automation::BSTR AutoTurnOnScanner();
  std::uint8_t EnterCard(tarn::platform::automation::BSTR port);
  std::uint8_t MoveCard(tarn::platform::automation::BSTR port);
  tarn::platform::automation::BSTR ReadMagcard(tarn::platform::automation::BSTR port);
  std::uint8_t PrintData(tarn::platform::automation::BSTR data);
  std::uint32_t AutoPageLoad();
  std::uint32_t AutoPageUnload();

  // Finds the printer by the library's enumeration and opens it; tells the user when that fails.
  // Returns the open's result (0: failed).
  int OpenPrinter();
  // Opens the scanner; tells the user and returns false when that fails.
  bool OpenScanner();
  // Takes one reading and shuts the scanner (and, when asked, the printer) down; returns the
  // reading without its first character.
  tarn::platform::automation::BSTR FinishScan(bool close_printer);
};

}  // namespace corvi
