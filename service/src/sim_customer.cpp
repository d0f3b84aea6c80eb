/*
 * Registers the TarnSim.* vendor commands on the reader and printer devices, each on Lane::Loop.
 * The reader commands capture the VirtualReader by reference, so it must outlive the device's
 * commands. An invalid payload throws BadPayload. A condition of the simulated world, such as no
 * card, instead returns a command error.
 */
#include "sim_customer.h"

#include <regex>

#include "Tarn_DLL.h"
#include "issuer.h"
#include "payload.h"
#include "readersim/fault.h"
#include "readersim/pboc_keys.h"
#include "scan_queue.h"

namespace kiosk {
namespace {

// A shipped card by its file name without ".json" (letters, digits, "_" only).
readersim::Card shipped_card(const std::string& name) {
  // Only lowercase letters, digits and "_", 1 to 40 of them, so the name cannot carry "/" or "."
  // and the file stays inside cards_dir.
  if (!std::regex_match(name, std::regex("[a-z0-9_]{1,40}")))
    throw BadPayload("payload.card must name a shipped card (letters, digits, _)");
  const auto file = readersim::cards_dir() / (name + ".json");
  try {
    return readersim::load_card(file);
  } catch (const std::exception& e) {
    throw BadPayload("payload.card: " + std::string(e.what()));
  }
}

Completion authorise(readersim::VirtualReader& sim, Job& job) {
  const Payload p(job.command().payload);
  const auto field55 = p.hex("field55", TARN_FIELD55_MAX);
  // "approve" defaults to true. The balance stays unset unless the payload gives one.
  readersim::issuer::IssuerDecision decision{p.flag("approve", true), std::nullopt};
  if (const auto balance = p.text("balance")) {
    // An empty result means the digits were rejected.
    decision.balance = readersim::pboc::balance_from_digits(*balance);
    if (!decision.balance) throw BadPayload("payload.balance must be 1 to 12 digits");
  }
  // The payload is checked first, so a bad payload is reported even when no card is in the reader.
  const auto state = sim.state();
  if (!state.card) return Completion::command_error("noMedia", "no card in the virtual reader");
  try {
    const std::string answer = readersim::issuer::issuer_answer(
        readersim::issuer::card_key(state.card->card), field55, decision);
    return Completion::succeeded({{"issuerData", answer}});
  } catch (const std::exception& e) {
    return Completion::command_error("refused", std::string("the issuer refused: ") + e.what());
  }
}

// A fault on the virtual reader's line, or "none" to clear them all.
Completion fault(readersim::VirtualReader& sim, Job& job) {
  const Payload p(job.command().payload);
  const std::string name = p.required_text("fault");
  // "none" clears every injected fault and ignores "count".
  if (name == "none") {
    sim.clear_faults();
    return {};
  }
  const auto fault = readersim::fault_from_name(name);
  if (!fault) throw BadPayload("payload.fault must be none or one of: " + readersim::fault_names());
  // "count" must lie between 0 and 1000000. When it is absent, readersim::kUntilCleared is passed.
  sim.inject(*fault, static_cast<int>(p.integer("count", 0, 1000000, readersim::kUntilCleared)));
  return {};
}

}  // namespace

void add_sim_reader_commands(Device& reader, readersim::VirtualReader& sim) {
  reader.add("TarnSim.InsertCard", Lane::Loop, [&sim](Job& job) {
    // Without payload.card, pboc_debit_card is inserted.
    const auto name = Payload(job.command().payload).text("card").value_or("pboc_debit_card");
    sim.insert_card(shipped_card(name));
    return Completion{};
  });
  reader.add("TarnSim.TakeCard", Lane::Loop, [&sim](Job&) {
    // remove_card() returning false means no card waits at the gate.
    return sim.remove_card() ? Completion{}
                             : Completion::command_error("noMedia", "no card waits at the gate");
  });
  reader.add("TarnSim.AuthoriseOnline", Lane::Loop,
             [&sim](Job& job) { return authorise(sim, job); });
  reader.add("TarnSim.Fault", Lane::Loop, [&sim](Job& job) { return fault(sim, job); });
}

void add_sim_printer_commands(Device& printer) {
  printer.add("TarnSim.QueueScan", Lane::Loop, [](Job& job) {
    const std::string text = Payload(job.command().payload).required_text("text");
    // When the text is refused, the command completes invalidData instead of throwing.
    if (!rkprinter::queue_reading(text))
      return Completion::failed(CompletionCode::invalidData,
                                "payload.text cannot be queued (a line end?)");
    return Completion{};
  });
}

}  // namespace kiosk
