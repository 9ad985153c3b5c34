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

// One assignment pass: maps every colour to its nearest entry, records it in index_of (by
// colour) or in assignment (by place in the list) when given, and gathers each entry's
// moments. Integer sums make the totals independent of the split. Every worker of the pool
// takes part: the chunks are small enough for a list of a few thousand colours to spread.
PassTotals assign(std::span<const ColourCount> colours, const Entries& palette,
                  const std::vector<std::uint64_t>& cells, std::uint8_t* index_of,
                  std::uint8_t* assignment, WorkerPool& pool) {
  const NearestColour nearest(palette, cells, &pool);
  const std::size_t entries = palette.size() / 3;
  constexpr std::size_t chunk = std::size_t{1} << 11;
  const std::size_t chunks = (colours.size() + chunk - 1) / chunk;
  const unsigned workers = std::min<unsigned>(pool.size(), static_cast<unsigned>(chunks));
  std::vector<PassTotals> partial(std::max(workers, 1u));
  for (auto& p : partial) p.entries.resize(entries);
  pool.run(chunks, workers, [&](std::size_t c, unsigned worker) {
    PassTotals& mine = partial[worker];
    const std::size_t end = std::min(colours.size(), (c + 1) * chunk);
    for (std::size_t i = c * chunk; i < end; ++i) {
      const ColourCount colour = colours[i];
      const NearestColour::Match match = nearest.find(colour.rgb);
      if (index_of != nullptr) index_of[colour.rgb] = static_cast<std::uint8_t>(match.index);
      if (assignment != nullptr) assignment[i] = static_cast<std::uint8_t>(match.index);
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
bool move_to_means(const PassTotals& totals, Entries& palette) {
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
// With `assignment`, each colour's entry under the final palette is left there (by place in
// the list), from the pass that measured that palette: no pass of its own is needed.
int lloyd(std::span<const ColourCount> colours, Entries& palette,
          const std::vector<std::uint64_t>& cells, int max_passes, WorkerPool& pool,
          std::vector<std::uint8_t>* assignment) {
  // A pass that lowers the error by less than this share is not worth another pass.
  constexpr double worthwhile = 0.01;
  std::vector<std::uint8_t> current, next_assignment;
  if (assignment) {
    current.resize(colours.size());
    next_assignment.resize(colours.size());
  }
  auto record = [&](std::vector<std::uint8_t>& v) { return assignment ? v.data() : nullptr; };
  int passes = 0;
  PassTotals totals = assign(colours, palette, cells, nullptr, record(current), pool);
  while (passes < max_passes) {
    Entries moved = palette;
    if (!move_to_means(totals, moved)) break;
    PassTotals next = assign(colours, moved, cells, nullptr, record(next_assignment), pool);
    // Rounded means can, rarely, cost a hair of error: then the palette stays as it was.
    if (next.squared_error > totals.squared_error) break;
    const double drop = static_cast<double>(totals.squared_error - next.squared_error);
    palette = std::move(moved);
    ++passes;
    current.swap(next_assignment);
    if (drop < worthwhile * static_cast<double>(totals.squared_error)) break;
    totals = std::move(next);
  }
  if (assignment) *assignment = std::move(current);
  return passes;
}

}  // namespace

int refine_palette(std::span<const ColourCount> colours, const std::vector<std::uint64_t>& cells,
                   Entries& palette, int max_passes, WorkerPool& pool,
                   std::vector<std::uint8_t>* assignment) {
  if (assignment) assignment->clear();
  if (max_passes <= 0) return 0;
  if (colours.size() <= sample_limit) {
    return lloyd(colours, palette, cells, max_passes, pool, assignment);
  }
  // Every k-th colour in list order: median cut has left the list grouped by box, so the
  // sample covers every box in proportion.
  const std::size_t step = (colours.size() + sample_limit - 1) / sample_limit;
  std::vector<ColourCount> sample;
  sample.reserve(colours.size() / step + 1);
  for (std::size_t i = 0; i < colours.size(); i += step) sample.push_back(colours[i]);
  return lloyd(sample, palette, cells, max_passes, pool, nullptr);
}

std::uint64_t map_colours(std::span<const ColourCount> colours,
                          const std::vector<std::uint64_t>& cells, const Entries& palette,
                          std::uint8_t* index_of, WorkerPool& pool) {
  return assign(colours, palette, cells, index_of, nullptr, pool).squared_error;
}

}  // namespace fseq2ws2::quant
