#pragma once
// The last stage: every pixel's index is a single lookup of its colour in the table the
// earlier stages filled, so the cost per pixel does not depend on the palette.
#include <algorithm>
#include <cstdint>

#include "pixels.h"
#include "quantizer.h"
#include "worker_pool.h"

namespace fseq2ws2::quant {

// out[p] = index_of[colour of pixel p] for every pixel in row order; out has pixel_count bytes.
// `scattered`: the colours are too many for the caches to hold their table bytes, so asking
// for them ahead pays (on noise); otherwise the requests would only cost time.
void remap_pixels(const PixelRows& pixels, const std::uint8_t* index_of, std::uint8_t* out,
                  bool scattered, WorkerPool& pool);

// The same through any lookup of a colour's index: out[p] = index_of(colour of pixel p).
template <class Lookup>
void remap_with(const PixelRows& pixels, const Lookup& index_of, std::uint8_t* out,
                WorkerPool& pool) {
  const std::size_t total = pixels.pixel_count();
  pool.run(pixel_chunks(pixels), pool.size(), [&](std::size_t c) {
    // A run of one colour needs one lookup.
    std::uint32_t last_rgb = 0xFFFFFFFFu;
    std::uint8_t last_index = 0;
    const std::size_t begin = c * pixel_chunk, end = std::min(total, (c + 1) * pixel_chunk);
    for_each_pixel(pixels, begin, end, [&](std::size_t position, std::uint32_t rgb) {
      if (rgb != last_rgb) {
        last_rgb = rgb;
        last_index = index_of(rgb);
      }
      out[position] = last_index;
    });
  });
}

}  // namespace fseq2ws2::quant
