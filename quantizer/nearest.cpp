#include "nearest.h"

#include <algorithm>
#include <stdexcept>

#include "fseq2ws2/base/worker_pool.h"

namespace fseq2ws2::quant {

namespace {

constexpr int leaf_depth = 8 - NearestColour::cell_shift;
// Subtrees handed to workers: the 64 cells of side 64, 512 leaf cells each.
constexpr int task_depth = 2;
constexpr std::uint32_t leaves_per_task = 1u << (3 * (leaf_depth - task_depth));

// The candidates of one octree cell, coordinates side by side so the distance bounds of the
// whole list compute in vector registers.
struct Candidates {
  std::vector<std::int32_t> r, g, b;
  std::vector<std::uint8_t> index;
  std::vector<std::int32_t> low, high;  // least and greatest squared distance from the cell
  std::vector<std::uint8_t> keep;       // may be nearest somewhere in the cell

  void clear() {
    r.clear();
    g.clear();
    b.clear();
    index.clear();
  }
  void push(std::int32_t rr, std::int32_t gg, std::int32_t bb, std::uint8_t i) {
    r.push_back(rr);
    g.push_back(gg);
    b.push_back(bb);
    index.push_back(i);
  }

  // Weighs every candidate for the cell [x, x + side) x [y, ...) x [z, ...): low gets its
  // least squared distance from the cell, and keep is set where it may be the nearest entry
  // somewhere in the cell. Two tests drop the others. The entry whose greatest distance is
  // smallest, the anchor, is within that distance of every colour of the cell, so an entry
  // whose least distance exceeds it never wins. Sharper still: an entry loses everywhere when
  // the whole cell lies strictly on the anchor's side of the plane halfway between the two,
  // and since |p - j|^2 - |p - a|^2 is linear in p, its least value over the cell is found at
  // one corner, axis by axis.
  void weigh(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t side) {
    const std::size_t n = r.size();
    low.resize(n);
    high.resize(n);
    keep.resize(n);
    const std::int32_t hx = x + side - 1, hy = y + side - 1, hz = z + side - 1;
    std::int32_t limit = 0x7FFFFFFF;
    std::size_t anchor = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::int32_t lr = std::max({x - r[k], r[k] - hx, 0});
      const std::int32_t lg = std::max({y - g[k], g[k] - hy, 0});
      const std::int32_t lb = std::max({z - b[k], b[k] - hz, 0});
      const std::int32_t gr = std::max(r[k] - x, hx - r[k]);
      const std::int32_t gg = std::max(g[k] - y, hy - g[k]);
      const std::int32_t gb = std::max(b[k] - z, hz - b[k]);
      low[k] = lr * lr + lg * lg + lb * lb;
      high[k] = gr * gr + gg * gg + gb * gb;
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (high[k] < limit) {
        limit = high[k];
        anchor = k;
      }
    }
    const std::int32_t ar = r[anchor], ag = g[anchor], ab = b[anchor];
    const std::int32_t anchor_norm = ar * ar + ag * ag + ab * ab;
    for (std::size_t k = 0; k < n; ++k) {
      // |p - j|^2 - |p - a|^2 = 2 p.(a - j) + |j|^2 - |a|^2, least at the corner that makes
      // each term of p.(a - j) smallest.
      const std::int32_t dr = 2 * (ar - r[k]), dg = 2 * (ag - g[k]), db = 2 * (ab - b[k]);
      const std::int32_t margin = std::min(dr * x, dr * hx) + std::min(dg * y, dg * hy) +
                                  std::min(db * z, db * hz) + r[k] * r[k] + g[k] * g[k] +
                                  b[k] * b[k] - anchor_norm;
      keep[k] = low[k] <= limit && margin <= 0;
    }
  }
};

bool any_wanted(const std::vector<std::uint64_t>& wanted, std::uint32_t first_leaf,
                std::uint32_t leaves) {
  if (wanted.empty()) return true;
  if (leaves < 64) {
    const std::uint64_t bits = wanted[first_leaf / 64] >> (first_leaf % 64);
    return (bits & ((std::uint64_t{1} << leaves) - 1)) != 0;
  }
  for (std::uint32_t w = first_leaf / 64; w < (first_leaf + leaves) / 64; ++w) {
    if (wanted[w] != 0) return true;
  }
  return false;
}

}  // namespace

// One worker's walk through a subtree: per-depth candidate lists, and the lists of the leaf
// cells it builds, in Morton order.
struct NearestColour::Build {
  const std::vector<std::uint64_t>* wanted = nullptr;
  std::array<Candidates, leaf_depth + 1> levels;
  std::vector<std::uint32_t> lists;
  std::vector<std::uint32_t> leaf_sizes;  // candidates of each leaf of the subtree
  std::uint32_t first_leaf = 0;

  // levels[depth - 1] holds the enclosing cell's candidates; the cell keeps those that may
  // win inside it and passes them down.
  void cell(std::int32_t x, std::int32_t y, std::int32_t z, int depth, std::uint32_t leaf) {
    const std::int32_t side = 256 >> depth;
    const std::uint32_t leaves = 1u << (3 * (leaf_depth - depth));
    if (!any_wanted(*wanted, leaf, leaves)) return;
    Candidates& parent = levels[depth - 1];
    parent.weigh(x, y, z, side);
    if (depth == leaf_depth) {
      const std::size_t first = lists.size();
      for (std::size_t k = 0; k < parent.r.size(); ++k) {
        if (parent.keep[k]) {
          lists.push_back((static_cast<std::uint32_t>(parent.low[k]) << 8) | parent.index[k]);
        }
      }
      std::sort(lists.begin() + static_cast<std::ptrdiff_t>(first), lists.end());
      leaf_sizes[leaf - first_leaf] = static_cast<std::uint32_t>(lists.size() - first);
      return;
    }
    Candidates& mine = levels[depth];
    mine.clear();
    for (std::size_t k = 0; k < parent.r.size(); ++k) {
      if (parent.keep[k]) mine.push(parent.r[k], parent.g[k], parent.b[k], parent.index[k]);
    }
    if (mine.r.size() == 1) {
      // One entry wins the whole cell: every leaf below gets it without further weighing.
      for (std::uint32_t k = leaf; k < leaf + leaves; ++k) {
        if (!wanted->empty() && ((*wanted)[k / 64] >> (k % 64) & 1) == 0) continue;
        lists.push_back(mine.index[0]);
        leaf_sizes[k - first_leaf] = 1;
      }
      return;
    }
    const std::int32_t half = side / 2;
    // Children in Morton order: red is the most significant of the three interleaved bits.
    for (std::uint32_t child = 0; child < 8; ++child) {
      cell(x + static_cast<std::int32_t>((child >> 2) & 1) * half,
           y + static_cast<std::int32_t>((child >> 1) & 1) * half,
           z + static_cast<std::int32_t>(child & 1) * half, depth + 1, leaf + child * (leaves / 8));
    }
  }
};

NearestColour::NearestColour(const Entries& palette_rgb, const std::vector<std::uint64_t>& wanted,
                             WorkerPool* pool) {
  const std::size_t n = palette_rgb.size() / 3;
  if (n == 0 || n > 256 || palette_rgb.size() % 3 != 0) {
    throw std::invalid_argument("nearest colour search needs 1 to 256 entries");
  }
  if (!wanted.empty() && wanted.size() != cells / 64) {
    throw std::invalid_argument("nearest colour search: cell mask of the wrong size");
  }
  entries_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    entries_[i] = Entry{palette_rgb[3 * i], palette_rgb[3 * i + 1], palette_rgb[3 * i + 2], 0};
  }

  // The top of the tree is walked once here; each cell of side 64 below it is one task.
  constexpr std::uint32_t tasks = 1u << (3 * task_depth);
  std::vector<Build> builds(tasks);
  Candidates root;
  for (std::size_t i = 0; i < n; ++i) {
    root.push(entries_[i].r, entries_[i].g, entries_[i].b, static_cast<std::uint8_t>(i));
  }
  std::array<Candidates, 8> upper;
  for (std::uint32_t u = 0; u < 8; ++u) {
    Candidates& c = upper[u];
    root.weigh(((u >> 2) & 1) * 128, ((u >> 1) & 1) * 128, (u & 1) * 128, 128);
    for (std::size_t k = 0; k < n; ++k) {
      if (root.keep[k]) c.push(root.r[k], root.g[k], root.b[k], root.index[k]);
    }
  }
  auto build_task = [&](std::size_t t) {
    Build& build = builds[t];
    build.wanted = &wanted;
    build.first_leaf = static_cast<std::uint32_t>(t) * leaves_per_task;
    build.leaf_sizes.assign(leaves_per_task, 0);
    const std::uint32_t u = static_cast<std::uint32_t>(t) >> 3,
                        v = static_cast<std::uint32_t>(t) & 7;
    build.levels[1] = upper[u];
    build.cell(static_cast<std::int32_t>(((u >> 2) & 1) * 128 + ((v >> 2) & 1) * 64),
               static_cast<std::int32_t>(((u >> 1) & 1) * 128 + ((v >> 1) & 1) * 64),
               static_cast<std::int32_t>((u & 1) * 128 + (v & 1) * 64), task_depth,
               build.first_leaf);
    build.levels = {};
  };
  if (pool != nullptr) {
    pool->run(tasks, pool->size(), build_task);
  } else {
    for (std::size_t t = 0; t < tasks; ++t) build_task(t);
  }

  std::size_t total = 0;
  for (const Build& b : builds) total += b.lists.size();
  candidates_.reserve(total);
  cell_start_.resize(cells + 1);
  cell_start_[0] = 0;
  std::uint32_t leaf = 0;
  for (const Build& b : builds) {
    candidates_.insert(candidates_.end(), b.lists.begin(), b.lists.end());
    for (std::uint32_t k = 0; k < leaves_per_task; ++k, ++leaf) {
      cell_start_[leaf + 1] = cell_start_[leaf] + b.leaf_sizes[k];
    }
  }
}

NearestColour::Match NearestColour::find_among_all(std::uint32_t rgb) const {
  const std::int32_t r = static_cast<std::int32_t>(rgb >> 16);
  const std::int32_t g = static_cast<std::int32_t>((rgb >> 8) & 0xFF);
  const std::int32_t b = static_cast<std::int32_t>(rgb & 0xFF);
  Match best{0, 0xFFFFFFFFu};
  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    const std::uint32_t distance = static_cast<std::uint32_t>(
        (r - e.r) * (r - e.r) + (g - e.g) * (g - e.g) + (b - e.b) * (b - e.b));
    if (distance < best.distance) best = Match{i, distance};
  }
  return best;
}

std::vector<std::uint64_t> cells_holding(std::span<const ColourCount> colours, WorkerPool& pool) {
  constexpr std::size_t words = NearestColour::cells / 64;
  constexpr std::size_t chunk = std::size_t{1} << 16;
  const std::size_t chunks = (colours.size() + chunk - 1) / chunk;
  const unsigned workers = std::min(pool.size(), worker_count(colours.size(), 2 * chunk));
  std::vector<std::uint64_t> masks(std::size_t{workers} * words, 0);
  pool.run(chunks, workers, [&](std::size_t c, unsigned worker) {
    std::uint64_t* mask = masks.data() + std::size_t{worker} * words;
    const std::size_t end = std::min(colours.size(), (c + 1) * chunk);
    for (std::size_t i = c * chunk; i < end; ++i) {
      const std::uint32_t cell = NearestColour::cell_of(colours[i].rgb);
      mask[cell / 64] |= std::uint64_t{1} << (cell % 64);
    }
  });
  std::vector<std::uint64_t> cells(words, 0);
  for (unsigned w = 0; w < workers; ++w) {
    for (std::size_t i = 0; i < words; ++i) cells[i] |= masks[w * words + i];
  }
  return cells;
}

}  // namespace fseq2ws2::quant
