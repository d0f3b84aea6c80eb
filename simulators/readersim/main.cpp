// tarn-readersim: a virtual card reader on a pseudo-terminal, driven from stdin.
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "console.h"
#include "number_argument.h"

namespace {

constexpr const char* kSynopsis =
    "usage: tarn-readersim [--link PATH] [--card FILE] [--baud RATE]\n";
// Ends with "one per line:" so that help output can follow it directly with the console's command
// list.
constexpr const char* kUsage =
    "Serves a virtual card reader on a pseudo-terminal and prints the slave's path.\n"
    "  --link PATH   also make PATH a symlink to the slave\n"
    "  --card FILE   start with this card (JSON card file) waiting at the gate\n"
    "  --baud RATE   send bytes at this line rate (default: at once)\n"
    "Then reads commands from stdin, one per line:\n";

struct Arguments {
  // A console session may run for days: it keeps counts, not every byte of every exchange.
  readersim::ReaderOptions options{.link = "", .pace_baud = 0, .record = false};
  std::optional<std::string> card;
  bool help = false;
};

// Throws std::invalid_argument with a message for the user.
Arguments parse(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      args.help = true;
      continue;
    }
    if (a != "--link" && a != "--card" && a != "--baud") {
      throw std::invalid_argument("unknown option " + a);
    }
    // A value-taking option given as the last argument is rejected here rather than reading past
    // argv.
    if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
    std::string value = argv[++i];
    if (a == "--link") args.options.link = value;
    if (a == "--card") args.card = value;
    if (a == "--baud") {
      // Out-of-range or non-numeric rates throw std::invalid_argument, so main reports them like
      // any other bad option and exits with 2.
      args.options.pace_baud = static_cast<unsigned>(
          tool_arguments::checked_number<std::invalid_argument>(value, a, {1, 4'000'000}));
    }
  }
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  try {
    args = parse(argc, argv);
  } catch (const std::invalid_argument& e) {
    std::cerr << "tarn-readersim: " << e.what() << '\n' << kSynopsis;
    // Exit code 2 is for bad arguments; failures while running exit with 1.
    return 2;
  }
  if (args.help) {
    std::cout << kSynopsis << kUsage << readersim::Console::kHelp;
    return 0;
  }
  try {
    std::optional<readersim::Card> card;
    // The card file is loaded before the reader is built, so a bad file fails before any pty is
    // opened.
    if (args.card) card = readersim::load_card(*args.card);
    readersim::VirtualReader reader(args.options);
    if (card) reader.insert_card(std::move(*card));
    // std::endl flushes, so a process reading this output gets the slave path at once.
    std::cout << reader.slave_path() << std::endl;
    // Runs until stdin ends; the reader stops serving when it goes out of scope.
    readersim::Console(reader, std::cout, std::cerr).run(std::cin);
  } catch (const std::exception& e) {
    std::cerr << "tarn-readersim: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
