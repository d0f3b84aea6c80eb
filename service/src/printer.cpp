#include "printer.h"

#include "RkPrinterLib.h"
#include "payload.h"
#include "utf.h"

namespace kiosk {
namespace {

constexpr std::size_t kLargestPrint = 8192;
constexpr double kPageLength = 5.0;
constexpr int kLineEnd = 1;
constexpr int kScannerBaud = 9600;
constexpr int kLightSeconds = 3;
constexpr int kScanWait = 4000;

std::u16string from_library(const char16_t* text) {
  return text ? std::u16string(text) : u"";
}

// The printer's name in the enumeration "<bus>@<name>": up to 6 characters after the first "@".
std::string enumerated_name() {
  const std::string all = rkprinter::to_utf8(from_library(RkEnumPrinter()));
  const auto at = all.find('@');
  return all.substr(at == std::string::npos ? 0 : at + 1, 6);
}

json capabilities() {
  return {{"interfaces",
           {{{"name", "Common"},
             {"commands", {"Common.Status", "Common.Capabilities", "Common.Cancel"}}},
            {{"name", "Printer"},
             {"commands", {"Printer.PrintRaw", "Printer.ControlMedia", "Printer.ReadImage"}}}}},
          {"common", {{"serviceVersion", "1.0"}}},
          {"printer",
           {{"type", {{"receipt", true}, {"scanner", true}}},
            {"control", {{"eject", true}, {"load", true}}}}}};
}

}  // namespace

Printer::Printer(std::string name) : name_(std::move(name)) {
  add("Common.Capabilities", Lane::Loop, [](Job&) {
    return Completion{"success", {}, capabilities()};
  });
  add("Common.Status", Lane::Control, [this](Job&) { return Completion{"success", {}, status()}; });
  add("Printer.PrintRaw", Lane::Commands, [this](Job& job) { return print(job); });
  add("Printer.ControlMedia", Lane::Commands, [this](Job& job) { return control_media(job); });
  add("Printer.ReadImage", Lane::Commands, [this](Job& job) { return scan(job); });
}

Printer::~Printer() {
  stop_workers();
  if (open_) RkClosePrinter();
}

bool Printer::open() {
  if (!open_)
    open_ =
        RkOpenPrinter(rkprinter::to_utf16(name_.empty() ? enumerated_name() : name_).c_str()) != 0;
  return open_;
}

json Printer::status() {
  return {{"common", {{"device", open_ ? "online" : "offline"}}},
          {"printer", {{"media", page_loaded_ ? "present" : "notPresent"}}}};
}

Completion Printer::print(Job& job) {
  const auto bytes = Payload(job.command().payload).base64("data", kLargestPrint);
  const std::string text(bytes.begin(), bytes.end());
  if (text.find('\0') != std::string::npos)
    return Completion::failed("invalidData", "payload.data holds a zero byte");
  if (!open())
    return Completion::failed("hardwareError",
                              "RkOpenPrinter returned 0: the printer cannot be opened");
  RkSetPageLen(kPageLength);
  if (RkPrintDataA(text.c_str(), kLineEnd) == 0) {
    open_ = false;  // opened again next time
    return Completion::failed("hardwareError", "RkPrintDataA returned 0: nothing was printed");
  }
  return {};
}

// mediaControl {"eject": true} pushes the page out (Printer.MediaPresentedEvent); {"load": true}
// draws one in (Printer.MediaInsertedEvent).
Completion Printer::control_media(Job& job) {
  const json& control = job.command().payload.value("mediaControl", json());
  if (!control.is_object()) throw BadPayload("payload.mediaControl must be an object");
  const Payload p(control);
  const bool eject = p.flag("eject", false), load = p.flag("load", false);
  if (eject == load)
    throw BadPayload("payload.mediaControl must ask for exactly one of eject, load");
  if (!open())
    return Completion::failed("hardwareError",
                              "RkOpenPrinter returned 0: the printer cannot be opened");
  if ((eject ? RkAutoPageUnload() : RkAutoPageLoad()) == 0) {
    open_ = false;
    return Completion::failed("hardwareError",
                              eject ? "RkAutoPageUnload returned 0: the page did not move"
                                    : "RkAutoPageLoad returned 0: no page was drawn in");
  }
  page_loaded_ = load;
  job.event(eject ? "Printer.MediaPresentedEvent" : "Printer.MediaInsertedEvent", json::object());
  return {};
}

// One reading of the document scanner; the scanner's first character is its prefix, not text.
Completion Printer::scan(Job&) {
  if (RkOpenSerialScanner(RkEnumSerialScanner(), kScannerBaud, 8, 0, 0) == 0)
    return Completion::failed("hardwareError",
                              "RkOpenSerialScanner returned 0: the scanner cannot be opened");
  SetEnhancedScannerLightDuration(kLightSeconds);
  RkTurnOnEnhancedScanner();
  const std::u16string reading = from_library(GetScannerData(kScanWait));
  RkClearScanCache();
  RkTurnOffEnhancedScanner();
  RkCloseSerialScanner();
  if (reading.size() <= 1) return Completion::command_error("noMedia", "nothing was scanned");
  const std::string text = rkprinter::to_utf8(reading.substr(1));
  return {
      "success",
      {},
      {{"data", json::array({{{"source", "codeline"},
                              {"status", "ok"},
                              {"data", to_base64(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                 text.size())}}})}}};
}

}  // namespace kiosk
