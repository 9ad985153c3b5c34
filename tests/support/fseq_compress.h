#pragma once
// Builds compressed FSEQ v2 files (zstd or zlib blocks) from plain frames, the way xLights lays
// them out, with knobs for the less common shapes: spare index entries, 12-bit block counts,
// several zstd frames in a block, zstd frames without a content size, sparse ranges and data
// after the last block.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "fseq_builder.h"

namespace fseq2ws2::testing {

enum class Codec : std::uint8_t { zstd = 1, zlib = 2 };

struct CompressedLayout {
  Codec codec = Codec::zstd;
  // First frame of each block, ascending. A block holds the frames up to the next one's start
  // (the last up to the end of the stored frames); none at all gives an index of spares only.
  std::vector<std::uint32_t> block_starts = {0};
  std::size_t spare_entries = 0;          // zero-length index entries after the used ones
  bool zstd_content_size = true;          // zstd frame headers announce their decoded size
  std::size_t zstd_frames_per_block = 1;  // above 1: each block is that many frames back to back
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sparse_ranges{};  // (first channel, count)
  Bytes extra_data{};                                                    // after the last block
  std::uint8_t minor_version = 2;  // from 1 on, block counts above 255 are possible
};

// A compressed v2 file announcing frame_count frames of channel_count channels and storing
// `frames` (frame_count * channel_count bytes, or fewer for a header announcing more than the
// blocks hold). A variable header lies between the index and data_offset, as in xLights files.
Bytes make_compressed_fseq(std::uint32_t channel_count, std::uint32_t frame_count,
                           const Bytes& frames, const CompressedLayout& layout);

// One block's bytes compressed as one zstd frame or one zlib stream.
Bytes compress_block(Codec codec, const std::uint8_t* data, std::size_t size,
                     bool zstd_content_size = true);

// A sparse file without compression, laid out as xLights writes one: no index entries, the
// ranges right after the fixed header.
Bytes make_plain_sparse(std::uint32_t channels, std::uint32_t frame_count, const Bytes& frames,
                        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges);

// 0, every, 2 * every, ... below frame_count.
std::vector<std::uint32_t> block_starts_every(std::uint32_t frame_count, std::uint32_t every);

// Where index entry `entry` lies in a v2 file, and where the compressed bytes of that (used)
// entry begin.
constexpr std::size_t index_entry_pos(std::size_t entry) { return 32 + 8 * entry; }
std::size_t block_pos(const Bytes& file, std::size_t entry);

}  // namespace fseq2ws2::testing
