// Runs a shell command line as a user would, for tests of the command-line tools: its exit
// status, what it printed on standard output, and on standard error (kept in `err_file`).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarn_test {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

inline Outcome run_command(const std::string& command, const std::filesystem::path& err_file) {
  Outcome outcome{-1, "", ""};
  std::FILE* pipe = ::popen((command + " 2>" + err_file.string()).c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    outcome.out.append(buffer, n);
  const int status = ::pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file);
  std::ostringstream text;
  text << in.rdbuf();
  outcome.err = text.str();
  return outcome;
}

}  // namespace tarn_test
