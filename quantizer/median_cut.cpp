#include "median_cut.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "fseq2ws2/base/worker_pool.h"
#include "pixels.h"

namespace fseq2ws2::quant {

namespace {

// For each axis (red, green, blue) and each value on it, the moments of the box's colours
// with that value: enough to weigh every cut of the box.
struct Marginals {
  std::array<std::array<Moments, 256>, 3> bins{};

  // Adds the colours on every axis but `skip` (-1: none).
  void add(std::span<const ColourCount> colours, int skip = -1) {
    switch (skip) {
      case 0:
        return add_on<false, true, true>(colours);
      case 1:
        return add_on<true, false, true>(colours);
      case 2:
        return add_on<true, true, false>(colours);
      default:
        return add_on<true, true, true>(colours);
    }
  }
  template <bool Red, bool Green, bool Blue>
  void add_on(std::span<const ColourCount> colours) {
    for (const ColourCount& c : colours) {
      const Moments m = moments_of(c);
      if constexpr (Red) bins[0][red_of(c.rgb)] += m;
      if constexpr (Green) bins[1][green_of(c.rgb)] += m;
      if constexpr (Blue) bins[2][blue_of(c.rgb)] += m;
    }
  }
  void remove(const ColourCount& c) {
    const Moments m = moments_of(c);
    bins[0][red_of(c.rgb)] -= m;
    bins[1][green_of(c.rgb)] -= m;
    bins[2][blue_of(c.rgb)] -= m;
  }
  Marginals& operator+=(const Marginals& o) {
    for (int a = 0; a < 3; ++a)
      for (int v = 0; v < 256; ++v) bins[a][v] += o.bins[a][v];
    return *this;
  }
  Marginals& operator-=(const Marginals& o) {
    for (int a = 0; a < 3; ++a)
      for (int v = 0; v < 256; ++v) bins[a][v] -= o.bins[a][v];
    return *this;
  }
};

std::uint32_t channel(std::uint32_t rgb, int axis) { return (rgb >> (16 - 8 * axis)) & 0xFF; }

// Squared-error drop of cutting a set with moments `all` into `left` and the rest:
// nL * nR / n * |mean_left - mean_right|^2.
double cut_gain(const Moments& left, const Moments& all) {
  const double nl = static_cast<double>(left.n);
  const double nr = static_cast<double>(all.n - left.n);
  double distance = 0;
  for (int c = 0; c < 3; ++c) {
    const double d =
        static_cast<double>(left.s[c]) / nl - static_cast<double>(all.s[c] - left.s[c]) / nr;
    distance += d * d;
  }
  return nl * nr / static_cast<double>(all.n) * distance;
}

// Moves the colours with channel(axis) <= threshold to the front; gives how many there are.
// Without branches: the test is a coin toss on noise, where a mispredicted jump per colour
// would cost more than the moves.
std::size_t partition_run(ColourCount* first, std::size_t n, int axis, std::uint32_t threshold) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const ColourCount c = first[i];
    first[i] = first[kept];
    first[kept] = c;
    kept += channel(c.rgb, axis) <= threshold;
  }
  return kept;
}

// The same for a long run, over the pool's threads: blocks are partitioned on their own, then
// the right-hand colours that sit before the cut swap places with the left-hand ones after it.
// The blocks depend on n alone and one thread takes the same steps, so the order the colours
// end up in - which the Lloyd passes sample from - is the same for any thread count.
std::size_t partition_blocks(ColourCount* first, std::size_t n, int axis, std::uint32_t threshold,
                             WorkerPool& pool, unsigned workers) {
  constexpr std::size_t block = std::size_t{1} << 16;
  const std::size_t blocks = (n + block - 1) / block;
  if (blocks < 2) return partition_run(first, n, axis, threshold);
  std::vector<std::size_t> kept(blocks);
  pool.run(blocks, workers, [&](std::size_t b) {
    kept[b] = partition_run(first + b * block, std::min(block, n - b * block), axis, threshold);
  });
  std::size_t cut = 0;
  for (const std::size_t k : kept) cut += k;
  // Misplaced runs, in block order: right-hand colours before the cut, left-hand ones after.
  struct Run {
    std::size_t begin, length;
  };
  std::vector<Run> right_early, left_late;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t start = b * block, middle = start + kept[b];
    const std::size_t end = std::min(n, start + block);
    if (middle < cut && middle < end) right_early.push_back({middle, std::min(end, cut) - middle});
    if (middle > cut && start < middle) {
      const std::size_t from = std::max(start, cut);
      left_late.push_back({from, middle - from});
    }
  }
  std::size_t misplaced = 0;
  for (const Run& r : right_early) misplaced += r.length;
  // Swap the k-th misplaced colour of one side with the k-th of the other, in stretches.
  const std::size_t stretches = (misplaced + block - 1) / block;
  pool.run(stretches, workers, [&](std::size_t s) {
    std::size_t k = s * block;
    const std::size_t stop = std::min(misplaced, k + block);
    std::size_t a = 0, a_offset = k, b = 0, b_offset = k;
    while (a_offset >= right_early[a].length) a_offset -= right_early[a++].length;
    while (b_offset >= left_late[b].length) b_offset -= left_late[b++].length;
    for (; k < stop; ++k) {
      std::swap(first[right_early[a].begin + a_offset], first[left_late[b].begin + b_offset]);
      if (++a_offset == right_early[a].length) a_offset = 0, ++a;
      if (++b_offset == left_late[b].length) b_offset = 0, ++b;
    }
  });
  return cut;
}

struct Box {
  std::size_t begin = 0;  // run of colours [begin, end)
  std::size_t end = 0;
  Moments total;
  int marginals = -1;  // slot of its kept marginals; -1 for a small box
  double gain = -1;    // best cut's error drop; negative when it cannot be cut
  int axis = 0;        // best cut: colours with channel(axis) <= threshold go left
  int threshold = 0;
  int prepared = -1;  // its cut, made ahead of time, in MedianCut::cuts_

  std::size_t size() const { return end - begin; }
};

// Boxes of up to this many colours keep no marginals: they are counted into a worker's
// scratch when the box is weighed, which costs less than keeping 24 KiB per box (hundreds of
// boxes, a few colours each, on a small image).
constexpr std::size_t small_box = 4096;

// The boxes are split in strict order of gain, one at a time, as a single thread would; what
// runs in parallel is the work of a split itself. Large boxes get all threads for their own
// partition and marginals; once boxes are many and smaller, the next few in line are cut
// ahead of time, one per thread, each cut kept until its box's turn comes (a box's cut
// depends on nothing but the box). Either way the result does not depend on the thread count.
class MedianCut {
 public:
  MedianCut(std::span<ColourCount> colours, WorkerPool& pool)
      : colours_(colours), pool_(pool), workers_(pool.size()), scratch_(pool.size()) {}

  Entries run(int max_boxes) {
    Box root;
    root.end = colours_.size();
    for (const ColourCount& c : colours_) root.total += moments_of(c);
    if (root.size() > small_box) {
      root.marginals = new_slot();
      fill_marginals(slots_[root.marginals], root.begin, root.end, workers_);
      weigh(root, slots_[root.marginals]);
    } else {
      weigh_small(root, scratch_[0]);
    }
    boxes_.push_back(root);
    while (static_cast<int>(boxes_.size()) < max_boxes) {
      std::size_t best = 0;
      for (std::size_t i = 1; i < boxes_.size(); ++i) {
        if (boxes_[i].gain > boxes_[best].gain) best = i;
      }
      if (boxes_[best].gain < 0) break;
      if (boxes_[best].prepared < 0)
        prepare_next(best, max_boxes - static_cast<int>(boxes_.size()));
      const Cut& cut = cuts_[boxes_[best].prepared];
      boxes_[best] = cut.left;
      boxes_.push_back(cut.right);
    }
    Entries palette;
    palette.reserve(boxes_.size() * 3);
    for (const Box& box : boxes_) {
      for (int c = 0; c < 3; ++c) {
        palette.push_back(
            static_cast<std::uint8_t>((2 * box.total.s[c] + box.total.n) / (2 * box.total.n)));
      }
    }
    return palette;
  }

 private:
  struct Cut {
    Box left, right;
    int fresh_slot = -1;            // taken for the smaller side's marginals
    int spare_slots[2] = {-1, -1};  // given back when a side keeps none
  };

  int new_slot() {
    if (!free_slots_.empty()) {
      const int slot = free_slots_.back();
      free_slots_.pop_back();
      return slot;
    }
    slots_.emplace_back();
    return static_cast<int>(slots_.size() - 1);
  }

  // Counts the marginals of colours [begin, end) on every axis but `skip` (-1: none); those
  // of `skip` are left zero.
  void fill_marginals(Marginals& m, std::size_t begin, std::size_t end, unsigned workers,
                      int skip = -1) {
    m = Marginals{};
    constexpr std::size_t chunk = std::size_t{1} << 16;
    const std::size_t chunks = (end - begin + chunk - 1) / chunk;
    workers = std::min(workers, worker_count(end - begin, 2 * chunk));
    if (workers <= 1) {
      m.add(colours_.subspan(begin, end - begin), skip);
      return;
    }
    std::vector<Marginals> partial(workers);
    pool_.run(chunks, workers, [&](std::size_t c, unsigned worker) {
      const std::size_t first = begin + c * chunk;
      partial[worker].add(colours_.subspan(first, std::min(chunk, end - first)), skip);
    });
    for (const Marginals& p : partial) m += p;
  }

  // Finds the box's best cut over all three axes; ties keep the earliest axis and value, so
  // the choice is reproducible.
  static void weigh(Box& box, const Marginals& m) {
    box.gain = -1;
    if (box.size() <= 1) return;
    for (int axis = 0; axis < 3; ++axis) {
      Moments left;
      for (int v = 0; v < 255; ++v) {
        left += m.bins[axis][v];
        if (left.n == 0) continue;
        if (left.n == box.total.n) break;
        const double gain = cut_gain(left, box.total);
        if (gain > box.gain) {
          box.gain = gain;
          box.axis = axis;
          box.threshold = v;
        }
      }
    }
  }

  void weigh_small(Box& box, Marginals& scratch) const {
    box.gain = -1;
    if (box.size() <= 1) return;
    scratch = Marginals{};
    scratch.add(colours_.subspan(box.begin, box.size()));
    weigh(box, scratch);
  }

  // Cuts boxes_[first] and, when that leaves threads idle, the next boxes in line too.
  void prepare_next(std::size_t first, int splits_left) {
    // Boxes this large are worth all threads for themselves.
    constexpr std::size_t alone = std::size_t{1} << 19;
    std::vector<std::size_t> batch{first};
    if (workers_ > 1 && boxes_[first].size() < alone) {
      std::vector<std::size_t> waiting;
      for (std::size_t i = 0; i < boxes_.size(); ++i) {
        if (i != first && boxes_[i].prepared < 0 && boxes_[i].gain >= 0 &&
            boxes_[i].size() < alone) {
          waiting.push_back(i);
        }
      }
      // The next in line are the likeliest to be cut soon; no more than remain to be made.
      const std::size_t extra = std::min<std::size_t>(
          {waiting.size(), workers_ - 1, static_cast<std::size_t>(std::max(splits_left - 1, 0))});
      std::partial_sort(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(extra),
                        waiting.end(), [&](std::size_t a, std::size_t b) {
                          return boxes_[a].gain > boxes_[b].gain ||
                                 (boxes_[a].gain == boxes_[b].gain && a < b);
                        });
      batch.insert(batch.end(), waiting.begin(),
                   waiting.begin() + static_cast<std::ptrdiff_t>(extra));
    }
    // Slots and cut records are handed out before the threads start, so nothing grows while
    // they run. Only a box of more than twice small_box can have a smaller side that keeps
    // marginals of its own.
    for (const std::size_t i : batch) {
      Cut cut;
      if (boxes_[i].size() > 2 * small_box) cut.fresh_slot = new_slot();
      boxes_[i].prepared = static_cast<int>(cuts_.size());
      cuts_.push_back(cut);
    }
    if (batch.size() == 1) {
      prepare(boxes_[first], cuts_[boxes_[first].prepared], workers_, scratch_[0]);
    } else {
      pool_.run(batch.size(), workers_, [&](std::size_t k, unsigned worker) {
        prepare(boxes_[batch[k]], cuts_[boxes_[batch[k]].prepared], 1, scratch_[worker]);
      });
    }
    for (const std::size_t i : batch) {
      for (const int spare : cuts_[boxes_[i].prepared].spare_slots) {
        if (spare >= 0) free_slots_.push_back(spare);
      }
    }
  }

  void prepare(const Box& parent, Cut& cut, unsigned workers, Marginals& scratch) {
    const int axis = parent.axis;
    const std::size_t kept =
        partition_blocks(colours_.data() + parent.begin, parent.size(), axis,
                         static_cast<std::uint32_t>(parent.threshold), pool_, workers);
    Box& left = cut.left;
    Box& right = cut.right;
    left.begin = parent.begin;
    left.end = right.begin = parent.begin + kept;
    right.end = parent.end;
    cut.spare_slots[0] = cut.fresh_slot;

    if (parent.marginals < 0) {
      for (const ColourCount& c : colours_.subspan(left.begin, left.size()))
        left.total += moments_of(c);
      right.total = parent.total;
      right.total -= left.total;
      weigh_small(left, scratch);
      weigh_small(right, scratch);
      return;
    }

    Marginals& pm = slots_[parent.marginals];
    for (int v = 0; v <= parent.threshold; ++v) left.total += pm.bins[axis][v];
    right.total = parent.total;
    right.total -= left.total;
    // The smaller side's marginals are counted afresh, but for the axis of the cut, where
    // they are the parent's on its side of the threshold; the larger side's are the parent's
    // minus the smaller's, so each split costs two axes of the smaller side only.
    Box& small = left.size() <= right.size() ? left : right;
    Box& large = &small == &left ? right : left;
    Marginals* small_marginals = &scratch;
    if (small.size() > small_box) {
      small.marginals = cut.fresh_slot;
      cut.spare_slots[0] = -1;
      small_marginals = &slots_[small.marginals];
    }
    fill_marginals(*small_marginals, small.begin, small.end, workers, axis);
    const bool small_is_left = &small == &left;
    for (int v = 0; v < 256; ++v) {
      if ((v <= parent.threshold) == small_is_left)
        small_marginals->bins[axis][v] = pm.bins[axis][v];
    }
    weigh(small, *small_marginals);
    pm -= *small_marginals;
    weigh(large, pm);
    if (large.size() > small_box) {
      large.marginals = parent.marginals;
    } else {
      cut.spare_slots[1] = parent.marginals;
    }
  }

  std::span<ColourCount> colours_;
  WorkerPool& pool_;
  unsigned workers_;
  std::vector<Box> boxes_;
  std::vector<Cut> cuts_;
  std::vector<Marginals> slots_;
  std::vector<int> free_slots_;
  std::vector<Marginals> scratch_;  // one per worker
};

}  // namespace

Entries median_cut(std::span<ColourCount> colours, int max_boxes, WorkerPool& pool) {
  return MedianCut(colours, pool).run(max_boxes);
}

}  // namespace fseq2ws2::quant
