#include "histogram.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

#include "fseq2ws2/base/worker_pool.h"
#include "pixels.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace fseq2ws2::quant {

void ColourTable::Free::operator()(std::uint32_t* p) const { std::free(p); }

ColourTable::ColourTable() : used_(blocks, 0) {
  // calloc of a block this large maps fresh zero pages instead of clearing 64 MB by hand.
  void* memory = std::calloc(colour_space, sizeof(std::uint32_t));
  if (memory == nullptr) throw std::bad_alloc();
  slots_.reset(static_cast<std::uint32_t*>(memory));
#if defined(MADV_HUGEPAGE)
  // Large pages cut the page faults and TLB misses of scattered colours; only a hint. (Small
  // images, which would pay a 2 MiB clear per page touched, never get here.)
  const std::uintptr_t huge = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  const std::uintptr_t aligned = (start + huge - 1) & ~(huge - 1);
  const std::uintptr_t end = start + colour_space * sizeof(std::uint32_t);
  if (end > aligned + huge) {
    madvise(reinterpret_cast<void*>(aligned), (end - aligned) & ~(huge - 1), MADV_HUGEPAGE);
  }
#endif
}

namespace {

// Runs of one colour - black gaps, a prop lit in one colour - are the rule in shows, so each
// pixel is first compared with the run before it and the table is touched once per run.
//
// On noise nearly every pixel's slot misses the caches, and asking for slots a few pixels
// ahead keeps many misses in flight; on a show its colours stay in cache and the same
// requests would only cost time. The first chunk, counted before any worker starts, tells
// which: noise has touched most of the table's blocks by its end.
//
// With several workers on a show, each chunk also runs through a small direct-mapped cache
// of (colour, count) pairs, so the few colours of a fade are counted in cache and reach the
// shared table, atomically, only when evicted: without it every worker would fight over the
// cache line of black. Noise gains nothing from that cache and adds atomically at once.
constexpr unsigned cache_bits = 12;
constexpr std::uint32_t no_colour = 0xFFFFFFFFu;

struct CacheEntry {
  std::uint32_t rgb = no_colour;
  std::uint32_t count = 0;
};

void add_alone(ColourTable& table, std::uint32_t rgb, std::uint32_t count) {
  table.slots()[rgb] += count;
  table.used_blocks()[rgb / ColourTable::block_colours] = 1;
}

void add_shared(ColourTable& table, std::uint32_t rgb, std::uint32_t count) {
  std::atomic_ref<std::uint32_t>(table.slots()[rgb]).fetch_add(count, std::memory_order_relaxed);
  // Read before writing, so a block already marked stays a shared, unwritten cache line.
  std::atomic_ref<std::uint8_t> mark(table.used_blocks()[rgb / ColourTable::block_colours]);
  if (mark.load(std::memory_order_relaxed) == 0) mark.store(1, std::memory_order_relaxed);
}

// Counts pixels [begin, end) into the table through `add`, one call per run of a colour.
template <class Add>
void count_runs(const PixelRows& pixels, std::size_t begin, std::size_t end, bool scattered,
                std::uint32_t* slots, Add&& add) {
  std::uint32_t run_rgb = no_colour;
  std::uint32_t run = 0;
  auto count = [&](std::size_t, std::uint32_t rgb) {
    if (rgb == run_rgb) {
      ++run;
      return;
    }
    if (run != 0) add(run_rgb, run);
    run_rgb = rgb;
    run = 1;
  };
  if (scattered) {
    for_each_pixel(
        pixels, begin, end, look_ahead,
        [slots](std::uint32_t rgb) { prefetch_for_write(slots + rgb); }, count);
  } else {
    for_each_pixel(pixels, begin, end, count);
  }
  if (run != 0) add(run_rgb, run);
}

void count_cached(const PixelRows& pixels, std::size_t begin, std::size_t end, ColourTable& table,
                  CacheEntry* cache) {
  count_runs(pixels, begin, end, false, table.slots(), [&](std::uint32_t rgb, std::uint32_t count) {
    CacheEntry& entry = cache[(rgb * 0x9E3779B1u) >> (32 - cache_bits)];
    if (entry.rgb == rgb) {
      entry.count += count;
      return;
    }
    if (entry.rgb != no_colour) add_shared(table, entry.rgb, entry.count);
    entry.rgb = rgb;
    entry.count = count;
  });
  for (std::size_t i = 0; i < (std::size_t{1} << cache_bits); ++i) {
    if (cache[i].rgb != no_colour) add_shared(table, cache[i].rgb, cache[i].count);
    cache[i] = CacheEntry{};
  }
}

}  // namespace

void count_colours(const PixelRows& pixels, ColourTable& table, WorkerPool& pool) {
  const std::size_t total = pixels.pixel_count();
  const std::size_t chunks = pixel_chunks(pixels);
  auto alone = [&](std::uint32_t rgb, std::uint32_t count) { add_alone(table, rgb, count); };
  count_runs(pixels, 0, std::min(total, pixel_chunk), false, table.slots(), alone);
  const std::uint8_t* used = table.used_blocks();
  const bool scattered =
      static_cast<std::size_t>(std::count_if(used, used + ColourTable::blocks, [](std::uint8_t u) {
        return u != 0;
      })) > ColourTable::blocks / 4;

  const unsigned workers = std::min(pool.size(), worker_count(total, 2 * pixel_chunk));
  if (workers <= 1) {
    count_runs(pixels, std::min(total, pixel_chunk), total, scattered, table.slots(), alone);
    return;
  }
  std::vector<CacheEntry> caches(workers << cache_bits);
  pool.run(chunks - 1, workers, [&](std::size_t c, unsigned worker) {
    const std::size_t begin = (c + 1) * pixel_chunk, end = std::min(total, begin + pixel_chunk);
    if (scattered) {
      count_runs(pixels, begin, end, true, table.slots(),
                 [&](std::uint32_t rgb, std::uint32_t count) { add_shared(table, rgb, count); });
    } else {
      count_cached(pixels, begin, end, table, caches.data() + (std::size_t{worker} << cache_bits));
    }
  });
}

ColourList list_colours(const ColourTable& table, WorkerPool& pool) {
  // Two passes over the used blocks, counting then filling, so the list is allocated once at
  // its final size and laid out in colour order whatever the thread count.
  constexpr std::size_t blocks_per_chunk = 1024;
  constexpr std::size_t chunks = ColourTable::blocks / blocks_per_chunk;
  const std::uint32_t* slots = table.slots();
  const std::uint8_t* used = table.used_blocks();
  auto scan = [&](std::size_t c, auto&& emit) {
    for (std::size_t b = c * blocks_per_chunk; b < (c + 1) * blocks_per_chunk; ++b) {
      if (used[b] == 0) continue;
      const std::size_t first = b * ColourTable::block_colours;
      for (std::size_t rgb = first; rgb < first + ColourTable::block_colours; ++rgb) {
        if (slots[rgb] != 0) emit(static_cast<std::uint32_t>(rgb), slots[rgb]);
      }
    }
  };
  std::vector<std::size_t> offsets(chunks + 1, 0);
  pool.run(chunks, pool.size(), [&](std::size_t c) {
    std::size_t n = 0;
    scan(c, [&](std::uint32_t, std::uint32_t) { ++n; });
    offsets[c + 1] = n;
  });
  for (std::size_t c = 0; c < chunks; ++c) offsets[c + 1] += offsets[c];
  ColourList colours(offsets[chunks]);
  pool.run(chunks, pool.size(), [&](std::size_t c) {
    ColourCount* out = colours.begin() + offsets[c];
    scan(c, [&](std::uint32_t rgb, std::uint32_t count) { *out++ = ColourCount{rgb, count}; });
  });
  return colours;
}

SortedPixels::SortedPixels(const PixelRows& pixels) {
  const std::size_t n = pixels.pixel_count();
  entries_.resize(n);
  // Least significant digit first, a byte of the colour per pass: stable, so each colour's
  // positions stay ascending.
  std::array<std::array<std::size_t, 256>, 3> counts{};
  for_each_pixel(pixels, 0, n, [&](std::size_t position, std::uint32_t rgb) {
    entries_[position] = (std::uint64_t{rgb} << 32) | position;
    ++counts[0][rgb & 0xFF];
    ++counts[1][(rgb >> 8) & 0xFF];
    ++counts[2][rgb >> 16];
  });
  std::vector<std::uint64_t> other(n);
  for (int digit = 0; digit < 3; ++digit) {
    std::size_t start = 0;
    for (std::size_t& c : counts[digit]) start += std::exchange(c, start);
    const int shift = 32 + 8 * digit;
    for (const std::uint64_t e : entries_) other[counts[digit][(e >> shift) & 0xFF]++] = e;
    entries_.swap(other);
  }
  run_start_.push_back(0);
  for (std::size_t i = 1; i < n; ++i) {
    if ((entries_[i] >> 32) != (entries_[i - 1] >> 32))
      run_start_.push_back(static_cast<std::uint32_t>(i));
  }
  run_start_.push_back(static_cast<std::uint32_t>(n));
}

ColourList SortedPixels::list() const {
  ColourList out(colours());
  for (std::size_t c = 0; c < colours(); ++c) {
    out[c] = ColourCount{rgb(c), static_cast<std::uint32_t>(count(c))};
  }
  return out;
}

}  // namespace fseq2ws2::quant
