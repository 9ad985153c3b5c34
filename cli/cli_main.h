#pragma once
#include <iosfwd>

namespace fseq2ws2 {

// The console tool: converts every file named on the command line with the same settings.
// Exit status 0 when every run ended in success, 1 when any did not, 2 for a usage error.
int cli_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
             bool err_is_terminal);

}  // namespace fseq2ws2
