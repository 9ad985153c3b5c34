#pragma once
// The last stage: every pixel's index is a single lookup of its colour in the table the
// earlier stages filled, so the cost per pixel does not depend on the palette.
#include <cstdint>

#include "quantizer.h"
#include "worker_pool.h"

namespace fseq2ws2::quant {

// out[p] = index_of[colour of pixel p] for every pixel in row order; out has pixel_count bytes.
// `scattered`: the colours are too many for the caches to hold their table bytes, so asking
// for them ahead pays (on noise); otherwise the requests would only cost time.
void remap_pixels(const PixelRows& pixels, const std::uint8_t* index_of, std::uint8_t* out,
                  bool scattered, WorkerPool& pool);

}  // namespace fseq2ws2::quant
