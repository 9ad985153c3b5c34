/*
 * Cuts the pixels into chunks of remap_chunk that the pool's workers take independently: each
 * writes its own range of out and notes its used entries in its own slot. Those slots reach used
 * only when noted is destroyed, after the run.
 */
#include "remap.h"

#include "fseq2ws2/base/worker_pool.h"
#include "pixels.h"

namespace fseq2ws2::quant {

void remap_pixels(const PixelRows& pixels, const std::uint8_t* index_of, std::uint8_t* out,
                  bool scattered, WorkerPool& pool, UsedEntries* used) {
  const std::size_t total = pixels.pixel_count();
  const std::size_t chunks = remap_chunks(pixels);
  UsedByChunk noted(chunks, used);
  pool.run(chunks, pool.size(), [&](std::size_t c) {
    UsedEntries& seen = noted.of(c);
    // A run of one colour needs one lookup.
    std::uint32_t last_rgb = 0xFFFFFFFFu;
    std::uint8_t last_index = 0;
    auto remap = [&](std::size_t position, std::uint32_t rgb) {
      // The starting last_rgb is no 24-bit colour, so a chunk's first pixel is looked up and
      // noted.
      if (rgb != last_rgb) {
        last_rgb = rgb;
        last_index = index_of[rgb];
        seen[last_index] = true;
      }
      out[position] = last_index;
    };
    // The last chunk may be short, hence the clip to total.
    const std::size_t begin = c * remap_chunk, end = std::min(total, (c + 1) * remap_chunk);
    if (scattered) {
      for_each_pixel(
          pixels, begin, end, look_ahead, [&](std::uint32_t rgb) { prefetch(index_of + rgb); },
          remap);
    } else {
      for_each_pixel(pixels, begin, end, remap);
    }
  });
}

}  // namespace fseq2ws2::quant
