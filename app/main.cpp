/*
 * Sets up process memory before the application starts taking buffers, then returns its exit
 * status.
 */
#include <iostream>

#include "fseq2ws2/base/system.h"
#include "fseq2ws2/quantizer/quantizer.h"
#include "startup.h"

int main(int argc, char** argv) {
  fseq2ws2::sys::prepare_process_memory();
  return fseq2ws2::app_main(argc, argv, fseq2ws2::quantizer_self_test, std::cerr);
}
