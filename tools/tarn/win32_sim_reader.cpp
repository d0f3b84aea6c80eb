// Windows has no pseudo-terminals: the virtual reader cannot be served here.
#include "cli.h"

namespace tarn_tool {

std::unique_ptr<SimReader> start_sim_reader() {
  throw UsageError{
      "--sim needs the virtual card reader, which serves a pseudo-terminal: there is none on "
      "Windows; give --port COMn (under Wine, a COM port linked to the Linux tarn-readersim)"};
}

}  // namespace tarn_tool
