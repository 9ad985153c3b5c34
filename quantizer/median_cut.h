#pragma once
// Median cut on the exact histogram. Boxes are split one at a time, always the box whose best
// axis-aligned cut lowers the total squared error most; every cut of every box is weighed
// exactly through per-axis marginal histograms and their running sums. Weighing by error
// rather than by pixel count keeps a rare, far-off colour (a sparkle) in a box of its own
// instead of drowning it in a fade that covers millions of pixels.
#include <cstdint>
#include <vector>

#include "entries.h"
#include "fseq2ws2/base/worker_pool.h"
#include "histogram.h"

namespace fseq2ws2::quant {

// Cuts the colours into at most max_boxes boxes (exactly max_boxes when there are at least as
// many distinct colours) and gives each box's count-weighted mean as a palette entry, 3 bytes
// red, green, blue per entry. Reorders `colours` so every box is one contiguous run.
Entries median_cut(std::span<ColourCount> colours, int max_boxes, WorkerPool& pool);

}  // namespace fseq2ws2::quant
