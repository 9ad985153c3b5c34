#pragma once
// The WS2 file: "WS2\0", LED count (u32 LE), frame count (u32 LE), 256 x RGB palette, then one
// palette index per LED per frame.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "fseq2ws2/base/bytes.h"
#include "fseq2ws2/base/palette.h"

namespace fseq2ws2 {

constexpr std::size_t ws2_header_size = 780;

// Writes the header and the palette to `sink`, for indices that follow in parts.
void encode_ws2_header(ByteSink& sink, std::uint32_t led_count, std::uint32_t frame_count,
                       const Palette& palette_rgb);

// Writes the whole file to `sink`; whatever the sink throws goes through unchanged.
void encode_ws2(ByteSink& sink, std::uint32_t led_count, std::uint32_t frame_count,
                const Palette& palette_rgb, std::span<const std::uint8_t> indices);

// encode_ws2 into an AtomicFile at `path`: an existing file is never left half-written. Throws
// Error naming the path when anything fails; the temporary file is removed then.
void write_ws2(const std::string& path, std::uint32_t led_count, std::uint32_t frame_count,
               const Palette& palette_rgb, std::span<const std::uint8_t> indices);

}  // namespace fseq2ws2
