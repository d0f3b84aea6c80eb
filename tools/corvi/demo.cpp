/*
 * Runs a scripted kiosk session through ControlHost, echoing each call with its shown result. The
 * card is entered and its stripe read, then a receipt with the masked number is printed and
 * unloaded. Next the scanner is turned on and the card moved back. With a virtual reader, a
 * document reading is queued before TurnOnScanner and the card is taken after MoveCard. Finally
 * the session's printer and scanner calls are listed, counted from the log size taken before the
 * first step.
 */
#include "demo.h"

#include <cstdio>

#include "call_log.h"
#include "control_host.h"
#include "scan_queue.h"
#include "sim_folder.h"

namespace corvi_tool {
namespace {

constexpr const char* kReceipt =
    "CORVI KIOSK RECEIPT\n"
    "Card: %s\n"
    "Service: balance enquiry\n"
    "Thank you";
// What the scanner reads off the customer's document: a leading mark, then the document number.
constexpr const char* kDocumentReading = "#KIOSK-DOC-0001";

void say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

std::string shown(const tarn::platform::automation::Variant& result) {
  return show_result(result).value_or("(null string)");
}

tarn::platform::automation::Variant call(
    ControlHost& host, const char* method,
    std::vector<tarn::platform::automation::Variant> args = {}) {
  tarn::platform::automation::Variant result = host.call(method, std::move(args));
  say(std::string("   ") + method + " -> " + shown(result));
  return result;
}

tarn::platform::automation::Variant call(ControlHost& host, const char* method,
                                         const std::string& argument) {
  std::vector<tarn::platform::automation::Variant> args;
  args.push_back(text_argument(argument));
  return call(host, method, std::move(args));
}

// Text shorter than 10 characters is returned as is. Otherwise the first 6 and last 4 are kept:
// "6222021234567890" (16 characters) becomes "622202******7890", with 6 stars.
std::string masked(const std::string& card_number) {
  if (card_number.size() < 10) return card_number;
  return card_number.substr(0, 6) + std::string(card_number.size() - 10, '*') +
         card_number.substr(card_number.size() - 4);
}

bool card_steps(ControlHost& host, const std::string& port, std::string& card_number) {
  say("1. EnterCard: waiting for the customer's card (up to 30 s)...");
  // Only the status character '0' lets the session go on; anything else makes run_demo return 1.
  if (call(host, "EnterCard", port).ui1() != '0') return false;
  say("2. ReadMagcard: reading the magnetic stripe");
  const auto stripe = show_result(call(host, "ReadMagcard", port));
  // A null stripe string ends the session. Otherwise the shown text, with control bytes escaped,
  // becomes the card number.
  if (!stripe) return false;
  card_number = *stripe;
  return true;
}

void printer_steps(ControlHost& host, const std::string& card_number) {
  say("3. PrintData: printing the receipt");
  char receipt[256];
  // snprintf truncates the receipt to 255 characters if the card text is very long.
  std::snprintf(receipt, sizeof receipt, kReceipt, masked(card_number).c_str());
  call(host, "PrintData", receipt);
  say("   printed to " + rkprinter::spool_file().string());
  say("4. AutoPageUnload: the receipt goes out");
  call(host, "AutoPageUnload");
}

void scanner_step(ControlHost& host, SimReader* sim) {
  say("5. TurnOnScanner: scanning the customer's document");
  // The message is printed only when a virtual reader is present and the reading was queued.
  if (sim != nullptr && rkprinter::queue_reading(kDocumentReading))
    say("   [virtual scanner] the customer presents a document");
  call(host, "TurnOnScanner");
}

bool return_card(ControlHost& host, const std::string& port, SimReader* sim) {
  say("6. MoveCard: the card goes back to the gate");
  if (call(host, "MoveCard", port).ui1() != '0') return false;
  if (sim != nullptr && sim->take_card()) say("   [virtual reader] the customer takes the card");
  return true;
}

}  // namespace

int run_demo(const std::string& port, SimReader* sim) {
  ControlHost host;
  say("Kiosk session through the Corvi control " + shown(host.call("GetOcxVersion")) +
      " (card reader on " + port + ")");
  // Taken before the first step, so the listing below covers only this session's calls.
  const std::size_t calls_before = rkprinter::recorded_calls().size();
  std::string card_number;
  if (!card_steps(host, port, card_number)) return 1;
  printer_steps(host, card_number);
  scanner_step(host, sim);
  if (!return_card(host, port, sim)) return 1;
  say("Printer and scanner calls of this session (" + rkprinter::call_log_file().string() + "):");
  const auto calls = rkprinter::recorded_calls();
  for (std::size_t i = calls_before; i < calls.size(); ++i) say("   " + calls[i]);
  say("Session complete.");
  return 0;
}

}  // namespace corvi_tool
