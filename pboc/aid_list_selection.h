// Application selection through the terminal's list of AIDs, for cards without a payment system
// directory.
#pragma once

#include <cstdint>
#include <span>

#include "terminal_aids.h"

namespace ferro {

// Selects each AID of the list in turn (P2 00, then P2 02 for the next application
// whose name begins with it) and yields the name of the matching application of highest
// priority (tag 87; the first found among equals). 2 when the card has none or answers 6A 81
// (card blocked), or the transport result.
int select_from_aid_list(const TerminalAids& list, std::span<std::uint8_t> aid, int& aid_len);

}  // namespace ferro
