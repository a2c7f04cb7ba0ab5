#pragma once

// What every benchmark shares: its "--name value" options and how it tells a problem. Header
// only: each benchmark is one program of one file.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace bench {

// The problem told on standard error after the program's name; gives 1, the exit status.
inline int failed(const char* program, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
  return 1;
}

// The same for arguments that cannot be read, with the usage after it; gives 2.
inline int usageFailed(const char* program, const std::string& problem, const char* usage) {
  std::fprintf(stderr, "%s: %s\n%s", program, problem.c_str(), usage);
  return 2;
}

// Reads "--name value" pairs: `take(name, value)` gives what is wrong with one, empty when
// nothing is. A value that the std::sto* conversions in `take` cannot read is a bad value for
// its option. Empty when all are read.
template <typename Take>
std::string parseOptions(int argc, char** argv, Take&& take) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return std::string(arg) + " needs a value";
    const std::string value = argv[++i];
    try {
      if (std::string problem = take(arg, value); !problem.empty()) return problem;
    } catch (const std::exception&) {
      return "bad value for " + std::string(arg) + ": " + value;
    }
  }
  return {};
}

}  // namespace bench
