#pragma once
// Lloyd (k-means) refinement on the histogram and the final colour-to-entry mapping. Median
// cut leaves each entry at its box's mean, but a colour near a box wall is often closer to the
// neighbour's mean; a few passes of "assign every colour to its nearest entry, move every entry
// to the mean of its colours" lower the error until a pass stops paying.
#include <cstdint>
#include <span>
#include <vector>

#include "entries.h"
#include "fseq2ws2/base/worker_pool.h"
#include "histogram.h"

namespace fseq2ws2::quant {

// `cells` is cells_holding(colours) of the nearest-colour search, shared by every pass.

// Refines `palette` (3 bytes per entry) over the colours for at most max_passes passes and
// gives the number of passes that moved it; passes stop once one lowers the error by less than
// 1 %. Beyond half a million colours the passes run on an even sample of them: a pass over
// noise's 11 million would cost as much as all the rest of the quantiser. Without a sample,
// `assignment` (when given) gets every colour's nearest entry under the final palette, by
// place in the list; with one, it is left empty.
int refine_palette(std::span<const ColourCount> colours, const std::vector<std::uint64_t>& cells,
                   Entries& palette, int max_passes, WorkerPool& pool,
                   std::vector<std::uint8_t>* assignment = nullptr);

// Sets index_of[rgb] to the nearest entry of every listed colour; gives the squared error over
// all their pixels.
std::uint64_t map_colours(std::span<const ColourCount> colours,
                          const std::vector<std::uint64_t>& cells, const Entries& palette,
                          std::uint8_t* index_of, WorkerPool& pool);

}  // namespace fseq2ws2::quant
