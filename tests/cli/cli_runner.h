#pragma once
// The console tool's entry point called as a program would be, its two output streams caught.
#include <sstream>
#include <string>
#include <vector>

#include "cli_main.h"

namespace fseq2ws2::testing {

struct CliResult {
  int status;
  std::string out, err;
};

inline CliResult cli(std::vector<std::string> args) {
  args.insert(args.begin(), "fseq2ws2-cli");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = cli_main(static_cast<int>(argv.size()), argv.data(), out, err, false);
  return {status, out.str(), err.str()};
}

}  // namespace fseq2ws2::testing
