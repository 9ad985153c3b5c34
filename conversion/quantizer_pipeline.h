#pragma once
// quantize() with the worker threads given rather than chosen from the machine: the pool size
// changes only how fast it runs, never the result, and this is where that can be checked.
#include "quantizer.h"
#include "worker_pool.h"

namespace fseq2ws2::quant {

QuantizedImage quantize_with(const PixelRows& pixels, int max_colors, WorkerPool& pool);

}  // namespace fseq2ws2::quant
