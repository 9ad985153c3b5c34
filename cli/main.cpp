#include <iostream>
#include <string>
#include <vector>

#include "cli_main.h"
#include "fseq2ws2/base/system.h"

int main(int argc, char** argv) {
  // Before the first line goes out: a reader that closes early must not kill the run.
  fseq2ws2::sys::prepare_process_signals();
  fseq2ws2::sys::prepare_process_memory();
  fseq2ws2::sys::prepare_console();
  const std::vector<std::string> arguments = fseq2ws2::sys::utf8_arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& a : arguments) pointers.push_back(a.c_str());
  pointers.push_back(nullptr);
  const int status = fseq2ws2::cli_main(static_cast<int>(arguments.size()), pointers.data(),
                                        std::cout, std::cerr, fseq2ws2::sys::error_is_terminal());
  fseq2ws2::sys::end_of_program();
  return status;
}
