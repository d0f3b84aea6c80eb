/*
 * Maps each Fault to the short text name it goes by and back again. All three functions scan one
 * table of eleven pairs in order.
 */
#include "readersim/fault.h"

#include <array>
#include <utility>

namespace readersim {
namespace {

// The order of this table is the order fault_names() lists. A Fault left out of it prints as "?"
// and no name parses to it.
constexpr std::array<std::pair<Fault, std::string_view>, 11> kNames = {{
    {Fault::Silence, "silence"},
    {Fault::Nak, "nak"},
    {Fault::Garbage, "garbage"},
    {Fault::AckThenSilence, "ack-silence"},
    {Fault::WrongBcc, "bad-bcc"},
    {Fault::WrongCmEcho, "bad-echo"},
    {Fault::MissingEtx, "no-etx"},
    {Fault::Truncated, "truncated"},
    {Fault::OversizedLength, "oversized"},
    {Fault::SlowReply, "slow"},
    {Fault::Disconnect, "disconnect"},
}};

}  // namespace

std::string_view fault_name(Fault fault) {
  for (const auto& [f, name] : kNames) {
    if (f == fault) return name;
  }
  // Reached only for a Fault value that has no entry in the table.
  return "?";
}

std::optional<Fault> fault_from_name(std::string_view name) {
  for (const auto& [f, n] : kNames) {
    if (n == name) return f;
  }
  return std::nullopt;
}

std::string fault_names() {
  std::string all;
  // The names are joined by single spaces with none in front, so the result starts "silence nak
  // garbage".
  for (const auto& [f, name] : kNames) all += (all.empty() ? "" : " ") + std::string(name);
  return all;
}

}  // namespace readersim
