#pragma once
// The last stage: every pixel's index is a single lookup of its colour in the table the
// earlier stages filled, so the cost per pixel does not depend on the palette.
#include <cstdint>

#include "quantizer.h"
#include "quantizer_parallel.h"

namespace fseq2ws2::quant {

// out[p] = index_of[colour of pixel p] for every pixel in row order; out has pixel_count bytes.
void remap_pixels(const PixelRows& pixels, const std::uint8_t* index_of, std::uint8_t* out,
                  WorkerPool& pool);

}  // namespace fseq2ws2::quant
