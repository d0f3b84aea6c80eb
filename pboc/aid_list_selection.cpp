#include "aid_list_selection.h"

#include <algorithm>
#include <array>
#include <optional>

#include "Ferro.h"
#include "appstart.h"
#include "context.h"

namespace ferro {
namespace {

constexpr std::uint8_t kFirstOccurrence = 0x00;
constexpr std::uint8_t kNextOccurrence = 0x02;
constexpr std::uint16_t kApplicationBlocked = 0x6283;
constexpr std::uint16_t kCardBlocked = 0x6A81;
// A card that keeps answering the next occurrence is not asked for ever.
constexpr int kMaxOccurrences = 16;
constexpr int kNoPriority = 16;  // an application without 87 comes after every numbered one

struct Candidate {
  std::array<std::uint8_t, kMaxAidLength> name{};
  int length = 0;
  int priority = kNoPriority;
};

enum class Match { kNone, kExact, kPartial };

Match match(std::span<const std::uint8_t> df_name, const TerminalAid& aid) {
  const auto terminal = aid.name();
  if (std::ranges::equal(df_name, terminal)) return Match::kExact;
  const bool begins = df_name.size() > terminal.size() &&
                      std::equal(terminal.begin(), terminal.end(), df_name.begin());
  return begins && aid.partial ? Match::kPartial : Match::kNone;
}

// The application's priority: the low four bits of 87, 1 the highest.
int priority(const Reply& fci) {
  std::array<std::uint8_t, 1> value{};
  int length = 0;
  if (find_tag(fci.data(), 0x87, value, length) != 0 || length != 1) return kNoPriority;
  const int number = value[0] & 0x0F;
  return number == 0 ? kNoPriority : number;
}

void consider(const Reply& fci, std::span<const std::uint8_t> df_name,
              std::optional<Candidate>& best) {
  Candidate candidate{.priority = priority(fci)};
  if (best && best->priority <= candidate.priority) return;
  std::copy(df_name.begin(), df_name.end(), candidate.name.begin());
  candidate.length = static_cast<int>(df_name.size());
  best = candidate;
}

enum class Outcome { kNextAid, kNextOccurrence };

// Judges one answer to the SELECT of a terminal AID.
Outcome judge(const Reply& fci, const TerminalAid& aid, std::optional<Candidate>& best) {
  std::array<std::uint8_t, kMaxAidLength> name{};
  int name_len = 0;
  if (find_tag(fci.data(), 0x84, name, name_len) != 0) return Outcome::kNextOccurrence;
  const auto df_name = std::span(name).first(static_cast<std::size_t>(name_len));
  const Match found = match(df_name, aid);
  if (found != Match::kNone && fci.status_ok()) consider(fci, df_name, best);
  return found == Match::kExact ? Outcome::kNextAid : Outcome::kNextOccurrence;
}

// Every application of the card that the terminal AID matches; 2 for a blocked card.
int collect(const TerminalAid& aid, std::optional<Candidate>& best) {
  std::uint8_t p2 = kFirstOccurrence;
  for (int occurrence = 0; occurrence < kMaxOccurrences; ++occurrence, p2 = kNextOccurrence) {
    Reply reply;
    if (const int result = transmit(select_command(aid.name(), p2), reply)) return result;
    fetch_response(reply);  // its transport result is not examined: the status decides
    const std::uint16_t status = reply.status();
    if (status == kCardBlocked) return FERRO_CARD_STATUS;
    if (!reply.status_ok() && status != kApplicationBlocked) return 0;
    if (judge(reply, aid, best) == Outcome::kNextAid) return 0;
  }
  return 0;
}

}  // namespace

int select_from_aid_list(const TerminalAids& list, std::span<std::uint8_t> aid, int& aid_len) {
  std::optional<Candidate> best;
  for (const TerminalAid& terminal : list.aids()) {
    if (const int result = collect(terminal, best)) return result;
  }
  if (!best) return FERRO_CARD_STATUS;
  std::copy_n(best->name.begin(), best->length, aid.begin());
  aid_len = best->length;
  return 0;
}

}  // namespace ferro
