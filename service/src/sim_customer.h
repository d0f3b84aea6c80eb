// With --sim: the customer at the virtual reader and the simulated printer, and the bank that
// answers an online payment, as vendor commands (prefix "TarnSim."):
//   TarnSim.InsertCard {"card": "pboc_debit_card"}  a shipped card file, put into the slot
//   TarnSim.TakeCard                                the customer takes the card from the gate
//   TarnSim.QueueScan {"text": "..."}               a document for the scanner (printer endpoint)
//   TarnSim.AuthoriseOnline {"field55": hex, "approve": true, "balance": "50000"}
//                                                   the issuer's answer for TarnPboc.CompleteOnline
//   TarnSim.Fault {"fault": "silence", "count": 0}  the reader's next `count` answers get the
//                                                   fault (0: until "none" clears it), e.g.
//                                                   "silence" unplugs it, "nak" a bad cable
#pragma once

#include "device.h"
#include "readersim/virtual_reader.h"

namespace kiosk {

void add_sim_reader_commands(Device& reader, readersim::VirtualReader& sim);
void add_sim_printer_commands(Device& printer);

}  // namespace kiosk
