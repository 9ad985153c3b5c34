#pragma once
// The console tool's entry point called as a program would be, its two output streams caught, and
// the networks file of two controllers the tests share.
#include <sstream>
#include <string>
#include <vector>

#include "cli_main.h"

namespace fseq2ws2::testing {

// C1: one E1.31 universe of 9 channels (1-9); C2: DDP with 12 channels (10-21).
inline constexpr char two_controllers_networks[] =
    "<Networks>"
    "<Controller Name=\"C1\" Type=\"Ethernet\" Protocol=\"E131\">"
    "<network NetworkType=\"E131\" ComPort=\"10.0.0.1\" BaudRate=\"1\" MaxChannels=\"9\"/>"
    "</Controller>"
    "<Controller Name=\"C2\" Type=\"Ethernet\" Protocol=\"DDP\">"
    "<network NetworkType=\"DDP\" ComPort=\"10.0.0.2\" MaxChannels=\"12\"/>"
    "</Controller></Networks>";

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
