#pragma once
// Writes an uncompressed FSEQ v2 file for the benchmarks.
#include <cstdint>
#include <string>
#include <vector>

namespace fseq2ws2::bench {

void write_fseq(const std::string& path, std::uint32_t channel_count, std::uint32_t frame_count,
                const std::vector<std::uint8_t>& frames);

}  // namespace fseq2ws2::bench
