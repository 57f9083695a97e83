// Runs a shell command line from a test (Linux only: tests use it to read our
// files back with independent tools) and returns its standard output; `ok`
// tells whether it exited with 0.
#pragma once

#ifndef _WIN32
#include <cstdio>
#include <string>

namespace zelvo::testing {

inline std::string runCommand(const std::string& command, bool& ok) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ok = false;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ok = pclose(pipe) == 0;
  return out;
}

}  // namespace zelvo::testing
#endif
