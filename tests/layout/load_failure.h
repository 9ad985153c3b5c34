#pragma once
// The message of a layout load that must fail; fails the test when the load succeeds.
#include <gtest/gtest.h>

#include <string>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/layout/xlights_models.h"

namespace fseq2ws2 {

inline std::string load_failure(const std::string& path) {
  try {
    parse_xlights_models(path);
  } catch (const Error& e) {
    return e.what();
  }
  ADD_FAILURE() << "the load of " << path << " did not fail";
  return {};
}

}  // namespace fseq2ws2
