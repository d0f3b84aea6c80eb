// tarn: a command-line host over the card-reader library.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Tarn_DLL.h"
#include "cli.h"
#include "environment.h"
#include "reader_port.h"

namespace tarn_tool {
namespace {

// The parsed command line. `port` starts from $TARN_PORT and `--port` replaces it. `baud` stays 0
// unless `--baud` is given, and is passed as unsigned to open_reader_port. `command` holds the
// command name followed by its own arguments.
struct Options {
  std::string port;
  std::string card;
  long long baud = 0;
  bool sim = false;
  bool help = false;
  std::vector<std::string> command;
};

// Joins the reader, smart-card, memory and PBOC lists in that order and appends "demo". Both the
// help text and the command lookup come from this list, so a sub-command added to any list shows
// up in both.
std::vector<SubCommand> all_subcommands() {
  std::vector<SubCommand> all(reader_subcommands().begin(), reader_subcommands().end());
  all.insert(all.end(), smartcard_subcommands().begin(), smartcard_subcommands().end());
  all.insert(all.end(), memory_subcommands().begin(), memory_subcommands().end());
  all.insert(all.end(), pboc_subcommands().begin(), pboc_subcommands().end());
  all.push_back({"demo", "",
                 "a kiosk session: card entered, position, stripe read, card out, social-security, "
                 "loyalty (SLE4442) and transit (Mifare) cards, an online PBOC payment",
                 run_demo});
  return all;
}

void usage(std::FILE* out) {
  std::fprintf(out,
               "usage: tarn [--port PATH | --sim [--card FILE]] [--baud RATE] [--trace] COMMAND "
               "[ARGS...]\n\n"
               "  --port PATH   serial port of the card reader (COM1, ttyUSB0, /dev/...);\n"
               "                default: $TARN_PORT\n"
               "  --sim         use the built-in virtual card reader\n"
               "  --card FILE   card file the virtual reader holds at its slot (JSON)\n"
               "  --baud RATE   open the port at RATE (1200..115200) instead of 9600\n"
               "  --trace       log every byte on the line in hex (TARN_LOG=frames)\n\n"
               "The library's log goes to stderr at level error (TARN_LOG=off|error|info|frames,\n"
               "TARN_LOG_FILE=path), so a failure shows its cause beside its result code.\n\n"
               "commands:\n");
  for (const auto& c : all_subcommands())
    std::fprintf(out, "  %-14s %-26s %s\n", c.name, c.usage, c.help);
}

Options parse(int argc, char** argv) {
  Options o;
  // The environment is read before the flags, so a later `--port` overrides $TARN_PORT.
  if (const char* port = std::getenv("TARN_PORT")) o.port = port;
  tool_environment::set("TARN_LOG", "error",
                        false);  // the cause of each failure, unless the user chose a level
  int i = 1;
  // Takes the flag's value by advancing the shared index `i`, so the loop's own ++i then steps
  // past the value. A flag given last, as in "tarn --port", throws "--port needs a value".
  auto value = [&](const char* flag) -> std::string {
    if (i + 1 >= argc) throw UsageError{std::string(flag) + " needs a value"};
    return argv[++i];
  };
  // Only arguments beginning with "--" are options. The first argument that does not begin with
  // "--" ends option parsing and starts the command, so options placed after the command name go
  // to the command.
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help")
      o.help = true;
    else if (flag == "--sim")
      o.sim = true;
    else if (flag == "--trace")
      tool_environment::set("TARN_LOG", "frames", true);
    else if (flag == "--port")
      o.port = value("--port");
    else if (flag == "--card")
      o.card = value("--card");
    else if (flag == "--baud")
      o.baud = number_arg(value("--baud"), "--baud", kUnsignedRange);
    else
      throw UsageError{"unknown option " + flag};
  }
  o.command.assign(argv + i, argv + argc);
  // `--help` is the only case where an empty command is accepted.
  if (!o.help && o.command.empty()) throw UsageError{"no command given"};
  if (!o.card.empty() && !o.sim) throw UsageError{"--card needs --sim"};
  return o;
}

int run(const Options& o) {
  const auto commands = all_subcommands();
  const SubCommand* command = nullptr;
  // There is no break, so if two lists share a name, the later entry wins.
  for (const auto& c : commands)
    if (o.command[0] == c.name) command = &c;
  if (!command) throw UsageError{"unknown command " + o.command[0]};
  // These two commands get a default-constructed Session, and no port is opened.
  if (o.command[0] == "version" || o.command[0] == "issuer") {  // no reader needed
    Session no_port;
    return command->run(no_port, Args(o.command).subspan(1));
  }

  // The simulator is owned here for the whole run, because the session only keeps the raw pointer
  // from sim.get().
  std::unique_ptr<SimReader> sim;
  if (o.sim) sim = start_sim_reader();
  // With `--sim`, the simulator's slave path replaces any `--port` or $TARN_PORT.
  const std::string path = sim ? sim->slave_path() : o.port;
  if (path.empty()) throw UsageError{"no port: give --port PATH or --sim"};
  Session session{tarn::open_reader_port(path.c_str(), static_cast<unsigned>(o.baud)), sim.get(),
                  o.card.empty() ? readersim::default_bank_card() : readersim::load_card(o.card)};
  // The card is placed before the port check. "demo" places its own cards, and the memory families
  // move the card again to their contacts or antenna.
  if (sim && o.command[0] != "demo") sim->place_card(session.card, readersim::Position::ReadHead);
  if (!session.port) {
    std::fprintf(stderr, "tarn: cannot open %s\n", path.c_str());
    return 1;
  }
  const int status = command->run(session, Args(o.command).subspan(1));
  Tarn_CommClose(session.port);
  return status;
}

}  // namespace
}  // namespace tarn_tool

// Exit status is 0 for help, 2 for a usage error (the message is followed by the usage on stderr),
// 1 for other exceptions, and otherwise the command's own status.
int main(int argc, char** argv) {
  using namespace tarn_tool;
  try {
    const Options options = parse(argc, argv);
    if (options.help) {
      usage(stdout);
      return 0;
    }
    return run(options);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "tarn: %s\n", e.message.c_str());
    usage(stderr);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarn: %s\n", e.what());
    return 1;
  }
}
