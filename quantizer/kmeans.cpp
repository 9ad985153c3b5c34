#include "kmeans.h"

#include <algorithm>
#include <array>

#include "nearest.h"
#include "pixels.h"

namespace fseq2ws2::quant {

namespace {

constexpr std::size_t sample_limit = std::size_t{1} << 19;

struct PassTotals {
  std::vector<Moments> entries;
  std::uint64_t squared_error = 0;
};

// One assignment pass: maps every colour to its nearest entry, records it in index_of when
// given, and gathers each entry's moments. Integer sums make the totals independent of the
// split.
PassTotals assign(std::span<const ColourCount> colours, const Palette& palette,
                  const std::vector<std::uint64_t>& cells, std::uint8_t* index_of,
                  WorkerPool& pool) {
  const NearestColour nearest(palette, cells, &pool);
  const std::size_t entries = palette.size() / 3;
  constexpr std::size_t chunk = std::size_t{1} << 14;
  const std::size_t chunks = (colours.size() + chunk - 1) / chunk;
  const unsigned workers = std::min(pool.size(), worker_count(colours.size(), 2 * chunk));
  std::vector<PassTotals> partial(workers);
  for (auto& p : partial) p.entries.resize(entries);
  pool.run(chunks, workers, [&](std::size_t c, unsigned worker) {
    PassTotals& mine = partial[worker];
    const std::size_t end = std::min(colours.size(), (c + 1) * chunk);
    for (std::size_t i = c * chunk; i < end; ++i) {
      const ColourCount colour = colours[i];
      const NearestColour::Match match = nearest.find(colour.rgb);
      if (index_of != nullptr) index_of[colour.rgb] = static_cast<std::uint8_t>(match.index);
      mine.entries[match.index] += moments_of(colour);
      mine.squared_error += std::uint64_t{match.distance} * colour.count;
    }
  });
  PassTotals total = std::move(partial[0]);
  for (std::size_t w = 1; w < partial.size(); ++w) {
    total.squared_error += partial[w].squared_error;
    for (std::size_t e = 0; e < entries; ++e) total.entries[e] += partial[w].entries[e];
  }
  return total;
}

// Entries move to the rounded mean of their colours; an entry no colour chose stays put.
// Gives false when nothing moved.
bool move_to_means(const PassTotals& totals, Palette& palette) {
  bool moved = false;
  for (std::size_t e = 0; e < totals.entries.size(); ++e) {
    const Moments& sums = totals.entries[e];
    if (sums.n == 0) continue;
    for (int k = 0; k < 3; ++k) {
      const auto mean = static_cast<std::uint8_t>((2 * sums.s[k] + sums.n) / (2 * sums.n));
      moved |= palette[3 * e + k] != mean;
      palette[3 * e + k] = mean;
    }
  }
  return moved;
}

// Lloyd passes over `colours` until one gains too little; gives the number that moved it.
int lloyd(std::span<const ColourCount> colours, Palette& palette,
          const std::vector<std::uint64_t>& cells, int max_passes, WorkerPool& pool) {
  // A pass that lowers the error by less than this share is not worth another pass.
  constexpr double worthwhile = 0.002;
  int passes = 0;
  PassTotals totals = assign(colours, palette, cells, nullptr, pool);
  while (passes < max_passes) {
    Palette moved = palette;
    if (!move_to_means(totals, moved)) break;
    PassTotals next = assign(colours, moved, cells, nullptr, pool);
    // Rounded means can, rarely, cost a hair of error: then the palette stays as it was.
    if (next.squared_error > totals.squared_error) break;
    const double drop = static_cast<double>(totals.squared_error - next.squared_error);
    palette = std::move(moved);
    ++passes;
    if (drop < worthwhile * static_cast<double>(totals.squared_error)) break;
    totals = std::move(next);
  }
  return passes;
}

}  // namespace

int refine_palette(std::span<const ColourCount> colours, const std::vector<std::uint64_t>& cells,
                   Palette& palette, int max_passes, WorkerPool& pool) {
  if (max_passes <= 0) return 0;
  if (colours.size() <= sample_limit) return lloyd(colours, palette, cells, max_passes, pool);
  // Every k-th colour in list order: median cut has left the list grouped by box, so the
  // sample covers every box in proportion.
  const std::size_t step = (colours.size() + sample_limit - 1) / sample_limit;
  std::vector<ColourCount> sample;
  sample.reserve(colours.size() / step + 1);
  for (std::size_t i = 0; i < colours.size(); i += step) sample.push_back(colours[i]);
  return lloyd(sample, palette, cells, max_passes, pool);
}

std::uint64_t map_colours(std::span<const ColourCount> colours,
                          const std::vector<std::uint64_t>& cells, const Palette& palette,
                          std::uint8_t* index_of, WorkerPool& pool) {
  return assign(colours, palette, cells, index_of, pool).squared_error;
}

}  // namespace fseq2ws2::quant
