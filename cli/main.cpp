#include <unistd.h>

#include <iostream>

#include "cli_main.h"
#include "system.h"

int main(int argc, char** argv) {
  // Before the first line goes out: a reader that closes early must not kill the run.
  fseq2ws2::sys::prepare_process_signals();
  return fseq2ws2::cli_main(argc, argv, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
