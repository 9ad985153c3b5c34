#pragma once
// Nearest palette entry by squared RGB distance, without comparing against every entry. The
// colour cube is cut into 32 x 32 x 32 cells of 8 values a side; each cell keeps only the
// entries that can be nearest to some colour inside it, sorted by their least possible
// distance, so a search reads a few entries and stops once no later one can be closer.
// The lists are built top-down through an octree: an entry that cannot win anywhere in a
// cell cannot win in any part of it, so each level filters only its parent's short list.
// Cells are numbered in octree (Morton) order, which is also the order the build visits them,
// so every subtree's cells form one run that a worker thread can build on its own.
#include <array>
#include <cstdint>
#include <vector>

#include "entries.h"
#include "fseq2ws2/base/worker_pool.h"
#include "histogram.h"

namespace fseq2ws2::quant {

// Cell coordinate 0..31 with its bits spread three apart, for the Morton cell number.
inline constexpr std::array<std::uint32_t, 32> morton_spread = [] {
  std::array<std::uint32_t, 32> out{};
  for (std::uint32_t v = 0; v < 32; ++v) {
    for (int bit = 0; bit < 5; ++bit) out[v] |= ((v >> bit) & 1u) << (3 * bit);
  }
  return out;
}();

class NearestColour {
 public:
  static constexpr int cell_shift = 3;  // cells of 8 values a side
  static constexpr std::uint32_t cells_a_side = 256u >> cell_shift;
  static constexpr std::uint32_t cells = cells_a_side * cells_a_side * cells_a_side;
  static std::uint32_t cell_of(std::uint32_t rgb) {
    constexpr std::uint32_t mask = cells_a_side - 1;
    return (morton_spread[(rgb >> (16 + cell_shift)) & mask] << 2) |
           (morton_spread[(rgb >> (8 + cell_shift)) & mask] << 1) |
           morton_spread[(rgb >> cell_shift) & mask];
  }

  // palette_rgb: 3 bytes per entry, 1 to 256 entries. `wanted`, when not empty, holds one bit
  // per cell (bit c % 64 of word c / 64) and limits the lists built to those cells; a search
  // elsewhere is still right, only slower. Building is split over the pool's threads when
  // one is given.
  explicit NearestColour(const Entries& palette_rgb, const std::vector<std::uint64_t>& wanted = {},
                         WorkerPool* pool = nullptr);

  struct Match {
    std::uint32_t index = 0;     // lowest index among the nearest entries
    std::uint32_t distance = 0;  // its squared distance
  };
  Match find(std::uint32_t rgb) const {
    const std::uint32_t cell = cell_of(rgb);
    const std::uint32_t* candidate = candidates_.data() + cell_start_[cell];
    const std::uint32_t* end = candidates_.data() + cell_start_[cell + 1];
    if (candidate == end) return find_among_all(rgb);
    const std::int32_t r = static_cast<std::int32_t>(rgb >> 16);
    const std::int32_t g = static_cast<std::int32_t>((rgb >> 8) & 0xFF);
    const std::int32_t b = static_cast<std::int32_t>(rgb & 0xFF);
    Match best{0, 0xFFFFFFFFu};
    for (; candidate != end; ++candidate) {
      // Sorted by lower bound: once it passes the best distance, no later entry can tie.
      if ((*candidate >> 8) > best.distance) break;
      const std::uint32_t index = *candidate & 0xFF;
      const Entry& e = entries_[index];
      const std::uint32_t distance = static_cast<std::uint32_t>(
          (r - e.r) * (r - e.r) + (g - e.g) * (g - e.g) + (b - e.b) * (b - e.b));
      if (distance < best.distance || (distance == best.distance && index < best.index)) {
        best = Match{index, distance};
      }
    }
    return best;
  }

 private:
  struct Entry {
    std::int32_t r, g, b, unused;
  };
  struct Build;

  Match find_among_all(std::uint32_t rgb) const;

  std::vector<Entry> entries_;
  // Cell c's candidates are candidates_[cell_start_[c], cell_start_[c + 1]), each packed as
  // (least squared distance from the cell << 8) | entry index; empty for a cell not built.
  std::vector<std::uint32_t> cell_start_;
  std::vector<std::uint32_t> candidates_;
};

// The cells that hold at least one of the colours, as the `wanted` mask of NearestColour: only
// their candidate lists are built, which on a show of a few thousand colour cells saves most of
// each build.
std::vector<std::uint64_t> cells_holding(std::span<const ColourCount> colours, WorkerPool& pool);

}  // namespace fseq2ws2::quant
