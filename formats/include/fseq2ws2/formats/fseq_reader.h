#pragma once
// Reading FSEQ bytes: the magic, the header fields the converter uses, frame addressing and the
// linear frame rule. Every read of the file's bytes is bounded by the file: what lies outside
// reads as zero (black).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fseq2ws2/base/bytes.h"
#include "fseq2ws2/base/color_order.h"

namespace fseq2ws2 {

struct FseqHeader {
  std::uint16_t data_offset = 0;
  std::uint32_t channel_count = 0;
  std::uint32_t frame_count_file = 0;
  std::uint8_t step_time = 0;
};

constexpr std::size_t fseq_header_size = 19;

bool has_fseq_magic(ByteView data);

// Throws Error when the file is shorter than the 19 header bytes.
FseqHeader read_fseq_header(ByteView data);

// One sparse range: each stored frame holds the channels [first, first + count) of the full
// channel space, the ranges one after another in the order listed.
struct SparseRange {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// Channels are numbered in 3 bytes in a sparse range, so no range may reach past this one.
constexpr std::uint64_t sparse_channel_limit = std::uint64_t{1} << 24;

// The v2 compression index entries the file announces (12 bits from v2.1 on); 0 for other
// files. The caller makes sure the file holds the 32-byte v2 header.
std::size_t fseq_index_entries(ByteView data);

// True for a v2 file whose header lists sparse ranges (byte 22 is not 0), even empty ones.
bool has_sparse_ranges(ByteView data);

// The sparse ranges of a v2 file (none for v1 files and v2 files without them). Throws Error
// when the list does not fit before the frames, when two ranges overlap, when a range reaches
// past channel 2^24, or when the ranges do not add up to the stored frame size (the header's
// channel count).
std::vector<SparseRange> read_sparse_ranges(ByteView data);

// The channels a frame spans once the ranges are laid out at their true places: the end of the
// last range.
std::uint32_t sparse_channel_space(const std::vector<SparseRange>& ranges);

// Lays one stored frame (the ranges' channels back to back) out at its true channel places in
// `out` (sparse_channel_space bytes); channels outside every range are 0.
void place_sparse_frame(const std::vector<SparseRange>& ranges, const std::uint8_t* stored,
                        std::uint8_t* out, std::size_t out_size);

// Byte position of frame f; 64 bits hold any 16-bit offset plus a 32 x 32-bit product.
constexpr std::uint64_t frame_start(std::uint16_t data_offset, std::uint32_t channel_count,
                                    std::uint64_t f) {
  return data_offset + f * channel_count;
}

// Copies data[pos, pos + out.size()) into out; the part outside the file becomes zero.
void copy_bounded(ByteView data, std::uint64_t pos, std::span<std::uint8_t> out);

// Writes one GRB frame (out.size() == num_leds * 3) from the frame starting at src_start:
// the first min(num_leds * 3, channel_count) channels, zero-filled, converted to GRB.
void extract_linear_frame(ByteView data, std::uint64_t src_start, std::uint32_t channel_count,
                          const ColorOrder& order, std::span<std::uint8_t> out);

}  // namespace fseq2ws2
