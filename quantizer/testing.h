#pragma once
// The quantiser's entry points for its own tests and benchmarks: the palette and every index of
// an image held whole, on the machine's cores or on given workers.
#include <cstdint>
#include <vector>

#include "fseq2ws2/quantizer/quantizer.h"

namespace fseq2ws2 {

struct QuantizedImage {
  // Flat red, green, blue values, 3 per entry; fewer than max_colors entries when the image has
  // fewer distinct colours (then the palette is exactly those colours).
  std::vector<std::uint8_t> palette_rgb;
  // One palette index per pixel, in row order.
  std::vector<std::uint8_t> indices;
};

// max_colors from 1 to 256; Error for any other value and for an image without pixels. Runs
// on the machine's cores (worker threads all joined before it returns); the result is the
// same for any number of them.
QuantizedImage quantize(const PixelRows& pixels, int max_colors = 256);

namespace quant {
// quantize() on the workers given rather than chosen from the machine: the pool size changes
// only how fast it runs, never the result.
QuantizedImage quantize_with(const PixelRows& pixels, int max_colors, WorkerPool& pool);
}  // namespace quant

}  // namespace fseq2ws2
