// Setting an environment variable of this process, which the libraries it loads read.
#pragma once

#include <cstdlib>

namespace tool_environment {

// Keeps a value that is already set unless `replace`.
inline void set(const char* name, const char* value, bool replace) {
  if (!replace && std::getenv(name) != nullptr) return;
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

}  // namespace tool_environment
