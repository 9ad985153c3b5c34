#pragma once
// A file that is mostly a hole: large to every reader, nothing on the disk.
#include <cstdint>
#include <string>
#include <system_error>

namespace fseq2ws2::testing {

// Grows the existing file at `path` to `size` bytes without writing them; the error where the
// file system has no holes or refuses the size.
std::error_code make_sparse(const std::string& path, std::uint64_t size);

}  // namespace fseq2ws2::testing
