#pragma once
// What the system-layer suites share: the names a folder holds and a whole write through the
// atomic file.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fseq2ws2/base/atomic_file.h"
#include "fseq2ws2/base/system.h"
#include "fseq_builder.h"

namespace fseq2ws2::testing {

inline void write_through(const std::string& path, const std::string& text) {
  AtomicFile file(path);
  file.write(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  file.commit();
}

inline std::string text_of(const std::string& path) {
  const Bytes b = read_file(path);
  return std::string(b.begin(), b.end());
}

}  // namespace fseq2ws2::testing
