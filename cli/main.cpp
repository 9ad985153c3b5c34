#include <unistd.h>

#include <iostream>

#include "cli_main.h"

int main(int argc, char** argv) {
  return fseq2ws2::cli_main(argc, argv, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
