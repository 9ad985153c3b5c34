#pragma once
// Reading FSEQ bytes: the magic, the header fields the converter uses, frame addressing and the
// linear frame rule. Every read of the file's bytes is bounded by the file: what lies outside
// reads as zero (black).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bytes.h"
#include "color_order.h"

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
