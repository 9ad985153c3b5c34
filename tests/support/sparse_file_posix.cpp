#include <filesystem>

#include "sparse_file.h"

namespace fseq2ws2::testing {

// Growing a file leaves a hole on every file system that has them.
std::error_code make_sparse(const std::string& path, std::uint64_t size) {
  std::error_code ec;
  std::filesystem::resize_file(path, size, ec);
  return ec;
}

}  // namespace fseq2ws2::testing
