/*
 * Serves receipt printing, page load and unload, and document scanning for one printer through the
 * printer library, registering each command with a lane in the constructor. The printer is opened
 * lazily by open() on the first print or media command, and open_ remembers it; a failed print or
 * page move clears open_ so the next command opens it again. status() reports only open_ and
 * page_loaded_, which only control_media sets, so status never calls the library. The scanner is
 * opened and closed within each scan.
 */
#include "printer.h"

#include <algorithm>

#include <boost/locale/encoding_utf.hpp>

#include "RkPrinterLib.h"
#include "capabilities.h"
#include "payload.h"
#include "result_codes.h"

namespace kiosk {
namespace {

// The largest decoded print payload in bytes, passed to the base64 decoding and published in the
// capabilities.
constexpr std::size_t kLargestPrint = 8192;
constexpr double kPageLength = 5.0;
constexpr int kLineEnd = 1;
constexpr int kScannerBaud = 9600;
constexpr int kLightSeconds = 3;
// The scanner wait in milliseconds, the same unit as the command's timeout_ms it is compared with.
constexpr int kScanWait = 4000;

std::u16string from_library(const char16_t* text) {
  // A null text from the library becomes an empty string, so callers can test size() without a
  // null check.
  return text ? std::u16string(text) : u"";
}

std::string to_utf8(const std::u16string& text) {
  return boost::locale::conv::utf_to_utf<char>(text);
}

std::u16string to_utf16(const std::string& text) {
  return boost::locale::conv::utf_to_utf<char16_t>(text);
}

// The printer's name in the enumeration "<bus>@<name>": up to 6 characters after the first "@".
std::string enumerated_name() {
  const std::string all = to_utf8(from_library(RkEnumPrinter()));
  const auto at = all.find('@');
  // Without an "@" the name is the enumeration's first 6 characters; for "x@abcdefgh" the "@" is
  // at 1, so substr(2, 6) gives "abcdef".
  return all.substr(at == std::string::npos ? 0 : at + 1, 6);
}

// RkPrintDataA takes a zero-terminated text: a 00 byte would end it there, so data holding one
// (printer commands such as a paper cut do) cannot pass through the library.
constexpr const char* kPrintRawLimit =
    "text without a 00 byte (the printer library takes a zero-terminated "
    "text); the paper cut is Printer.ControlMedia {\"mediaControl\": {\"cut\": true}}";

json capabilities(const Device& printer) {
  json c = interfaces_of(
      printer.command_names(),
      {"Common.StatusChangedEvent", "Printer.MediaInsertedEvent", "Printer.MediaPresentedEvent"});
  c["common"] = {{"serviceVersion", "1.0"},
                 {"deviceInformation", json::array({{{"modelName", "receipt printer"}}})}};
  c["printer"] = {{"type", {{"receipt", true}, {"scanner", true}}},
                  {"control", {{"eject", true}, {"cut", true}}}};
  // Clients learn the size limit and the zero-byte rule here before sending Printer.PrintRaw.
  c["tarn"]["printRaw"] = {{"largest", kLargestPrint}, {"accepts", kPrintRawLimit}};
  return c;
}

}  // namespace

Printer::Printer(std::string name) : name_(std::move(name)) {
  add("Common.Capabilities", Lane::Loop,
      [this](Job&) { return Completion::succeeded(capabilities(*this)); });
  add("Common.Status", Lane::Control, [this](Job&) { return Completion::succeeded(status()); });
  add("Printer.PrintRaw", Lane::Commands, [this](Job& job) { return print(job); });
  add("Printer.ControlMedia", Lane::Commands, [this](Job& job) { return control_media(job); });
  add("Printer.ReadImage", Lane::Commands, [this](Job& job) { return scan(job); });
}

Printer::~Printer() {
  // Workers stop before the close, and RkClosePrinter is called only when the last open succeeded.
  stop_workers();
  if (open_) RkClosePrinter();
}

bool Printer::open() {
  if (!open_)
    open_ = RkOpenPrinter(to_utf16(name_.empty() ? enumerated_name() : name_).c_str()) != 0;
  return open_;
}

json Printer::status() {
  return {{"common", {{"device", open_ ? "online" : "offline"}}},
          {"printer", {{"media", page_loaded_ ? "present" : "notPresent"}}}};
}

Completion Printer::print(Job& job) {
  const auto bytes = Payload(job.command().payload).base64("data", kLargestPrint);
  const std::string text(bytes.begin(), bytes.end());
  // The zero-byte check comes before the open, so a rejected payload never touches the printer;
  // for data "AB\0C" the reported offset is 2.
  if (const auto zero = text.find('\0'); zero != std::string::npos)
    return Completion::failed(
        CompletionCode::unsupportedData,
        "payload.data holds a 00 byte at offset " + std::to_string(zero) + ": " + kPrintRawLimit);
  if (!open()) return printer_failure("RkOpenPrinter", "the printer cannot be opened");
  RkSetPageLen(kPageLength);
  if (RkPrintDataA(text.c_str(), kLineEnd) == 0) {
    open_ = false;  // opened again next time
    return printer_failure("RkPrintDataA", "nothing was printed");
  }
  return {};
}

// mediaControl {"eject": true} pushes the page out (Printer.MediaPresentedEvent); {"cut": true}
// cuts the receipt off, which the library does by pushing it out (it has no cut of its own);
// {"load": true} draws a page in (Printer.MediaInsertedEvent).
Completion Printer::control_media(Job& job) {
  const json& control = job.command().payload.value("mediaControl", json());
  if (!control.is_object()) throw BadPayload("payload.mediaControl must be an object");
  const Payload p(control);
  // cut counts as eject, so {"eject": true, "cut": true} is a single unload.
  const bool eject = p.flag("eject", false) || p.flag("cut", false), load = p.flag("load", false);
  // Both eject and load, or neither, is rejected before the printer is opened.
  if (eject == load)
    throw BadPayload("payload.mediaControl must ask for load, or for eject and/or cut");
  if (!open()) return printer_failure("RkOpenPrinter", "the printer cannot be opened");
  if ((eject ? RkAutoPageUnload() : RkAutoPageLoad()) == 0) {
    open_ = false;
    return eject ? printer_failure("RkAutoPageUnload", "the page did not move")
                 : printer_failure("RkAutoPageLoad", "no page was drawn in");
  }
  // Telemetry hears only real changes of page_loaded_, while the event is sent on every successful
  // move.
  if (page_loaded_ != load) telemetry().media_changed(name(), load ? "present" : "notPresent");
  page_loaded_ = load;
  job.event(eject ? "Printer.MediaPresentedEvent" : "Printer.MediaInsertedEvent", json::object());
  return {};
}

// One reading of the document scanner; the scanner's first character is its prefix, not text.
Completion Printer::scan(Job& job) {
  // The scanner's wait ends with the command's timeout when that comes first.
  const auto timeout = job.command().timeout_ms;
  // For timeout_ms 2500 the wait is 2500; for 0 (no timeout) or 10000 it is 4000.
  const int wait =
      timeout ? static_cast<int>(std::min<std::uint32_t>(timeout, kScanWait)) : kScanWait;
  // The scanner is opened on the enumerated serial port for this one reading and closed again
  // below, whatever was read.
  if (RkOpenSerialScanner(RkEnumSerialScanner(), kScannerBaud, 8, 0, 0) == 0)
    return printer_failure("RkOpenSerialScanner", "the scanner cannot be opened");
  SetEnhancedScannerLightDuration(kLightSeconds);
  RkTurnOnEnhancedScanner();
  const std::u16string reading = from_library(GetScannerData(wait));
  RkClearScanCache();
  RkTurnOffEnhancedScanner();
  RkCloseSerialScanner();
  // A reading of one character or none means nothing was scanned: timeOut when the command's own
  // timeout set the wait (say 2500 ms), noMedia when the full 4000 ms wait ran out.
  if (reading.size() <= 1)
    return timeout && timeout <= static_cast<std::uint32_t>(kScanWait)
               ? Completion::failed(CompletionCode::timeOut,
                                    "nothing was scanned within the command's timeout")
               : Completion::command_error("noMedia", "nothing was scanned");
  // The prefix character is dropped and the rest is returned base64 encoded as UTF-8 bytes.
  const std::string text = to_utf8(reading.substr(1));
  return Completion::succeeded(
      {{"data", json::array({{{"source", "codeline"},
                              {"status", "ok"},
                              {"data", to_base64(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                 text.size())}}})}});
}

}  // namespace kiosk
