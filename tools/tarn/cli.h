// Shared pieces of the `tarn` command-line host: the session, sub-command tables, arguments.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "number_argument.h"
#include "readersim/card.h"
#include "readersim/reader_state.h"

namespace tarn_tool {

// The in-process virtual reader of a --sim session, as the commands use it: its line, and what its
// customer does with the card between commands.
class SimReader {
 public:
  virtual ~SimReader() = default;
  virtual std::string slave_path() const = 0;
  virtual void insert_card(readersim::Card card) = 0;
  virtual bool remove_card() = 0;
  virtual void place_card(readersim::Card card, readersim::Position where) = 0;
  virtual void update_state(const std::function<void(readersim::ReaderState&)>& change) = 0;
  virtual bool wait_for_entry(std::chrono::milliseconds timeout) const = 0;
};

// A new virtual reader; a UsageError where the system has no pseudo-terminals to serve it on.
std::unique_ptr<SimReader> start_sim_reader();

// What every sub-command gets: the open port and, with --sim, the in-process virtual reader with
// the card its customer presents.
struct Session {
  void* port = nullptr;
  SimReader* sim = nullptr;
  readersim::Card card;
};

using Args = std::span<const std::string>;

struct SubCommand {
  const char* name;
  const char* usage;  // arguments after the name
  const char* help;
  std::function<int(Session&, Args)> run;  // returns the process exit status
};

// Thrown for a malformed command line; main prints it with the usage and exits with 2.
struct UsageError {
  std::string message;
};

std::span<const SubCommand> reader_subcommands();
std::span<const SubCommand> smartcard_subcommands();
std::span<const SubCommand> memory_subcommands();
std::span<const SubCommand> pboc_subcommands();
int run_demo(Session& session, Args args);
// The demo's online PBOC payment on the virtual reader's debit card; false after a failure.
bool run_online_payment(Session& session);

using tool_arguments::Range;
inline constexpr Range kByteRange{0, 0xFF};
inline constexpr Range kWordRange{0, 0xFFFF};
inline constexpr Range kUnsignedRange{0, 0xFFFFFFFF};

// Numeric arguments, each checked against the range of the field it goes into: a number (decimal
// or 0x-hex) within `range`, else a UsageError naming the argument.
long long number_arg(const std::string& text, const std::string& name, Range range);
// A byte given as a number (0x31, 49) or as one character in quotes-free form ("1").
std::uint8_t byte_arg(const std::string& text, const std::string& name);
std::vector<std::uint8_t> hex_arg(const std::string& text);
std::string hex(std::span<const std::uint8_t> bytes);
// A byte as hex and, when printable, as the character: 35 "5".
std::string describe_byte(std::uint8_t byte);

// GBK text from a card in the terminal's character set (UTF-8 under the C locale), without its
// trailing spaces and zeros; hex when it cannot be converted.
std::string from_gbk(std::span<const unsigned char> bytes);

// Prints a failed result as "code (text)"; returns the exit status (0 for success, 1 otherwise).
// The cause of a link failure is on the library's log line just before (see main.cpp).
int report(const char* what, int result);

}  // namespace tarn_tool
