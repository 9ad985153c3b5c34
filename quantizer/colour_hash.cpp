#include "colour_hash.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include "pixels.h"

namespace fseq2ws2::quant {

ColourHash::ColourHash(unsigned bits)
    : bits_(bits),
      mask_((1u << bits) - 1),
      slots_(std::size_t{1} << bits, ColourCount{empty_key, 0}) {}

void ColourHash::grow() {
  const std::vector<ColourCount> old = std::move(slots_);
  ++bits_;
  mask_ = (1u << bits_) - 1;
  slots_.assign(std::size_t{1} << bits_, ColourCount{empty_key, 0});
  for (const ColourCount& c : old) {
    if (c.rgb == empty_key) continue;
    std::uint32_t slot = colour_hash(c.rgb, bits_);
    while (slots_[slot].rgb != empty_key) slot = (slot + 1) & mask_;
    slots_[slot] = c;
  }
}

bool looks_like_noise(const PixelRows& pixels) {
  const std::size_t examined = std::min(pixels.pixel_count(), pixel_chunk);
  ColourHash seen;
  std::uint32_t last = empty_key;
  for_each_pixel(pixels, 0, examined, [&](std::size_t, std::uint32_t rgb) {
    if (rgb != last) seen.add(rgb, 1);
    last = rgb;
  });
  return seen.size() * 8 > examined;
}

bool HashedCounts::add(const PixelRows& pixels, std::size_t limit, WorkerPool& pool) {
  if (too_many_) return false;
  // Chunks of whole rows, so that the walk reads each pixel's bytes with no test of where its
  // row ends; which worker counts which chunk changes nothing but the speed.
  const std::size_t rows_per_chunk = std::max<std::size_t>(1, pixel_chunk / pixels.row_pixels);
  const std::size_t chunks = (pixels.rows + rows_per_chunk - 1) / rows_per_chunk;
  const unsigned workers =
      std::min<unsigned>(static_cast<unsigned>(hashes_.size()), static_cast<unsigned>(chunks));
  std::atomic<bool> too_many{false};
  pool.run(chunks, workers, [&](std::size_t c, unsigned worker) {
    if (too_many.load(std::memory_order_relaxed)) return;
    ColourHash& mine = hashes_[worker];
    // The colours met lately are counted in a table small enough for the nearest cache and
    // handed on to the worker's table when pushed out: a show's frames repeat the same few
    // hundred colours, so most runs never touch the larger table.
    constexpr unsigned recent_bits = 12;
    std::array<ColourCount, std::size_t{1} << recent_bits> recent;
    recent.fill(ColourCount{empty_key, 0});
    const auto note = [&](std::uint32_t rgb, std::uint32_t count) {
      ColourCount& r = recent[colour_hash(rgb, recent_bits)];
      if (r.rgb == rgb) {
        r.count += count;
        return;
      }
      if (r.rgb != empty_key) mine.add(r.rgb, r.count);
      r = ColourCount{rgb, count};
    };
    const std::size_t first_row = c * rows_per_chunk;
    const std::size_t end_row = std::min(pixels.rows, first_row + rows_per_chunk);
    with_byte_order(pixels, [&](auto order) {
      // Runs of one colour are the rule in shows: one count per run, and the colour made only
      // where a run begins.
      std::uint32_t run_raw = no_raw_pixel;
      std::uint32_t run = 0;
      const auto start_run = [&](std::uint32_t raw) {
        if (run) note(order.from_raw(run_raw), run);
        run_raw = raw;
        run = 1;
      };
      std::uint32_t eight_raw = no_raw_pixel;
      EightPixels eight(0);
      const std::size_t width = pixels.row_pixels;
      for (std::size_t row = first_row; row < end_row; ++row) {
        const std::uint8_t* p = pixels.first + row * pixels.row_stride;
        std::size_t i = 0;
        // The last pixel of a row may be the last bytes there are: read narrow.
        while (i + 1 < width) {
          const std::uint32_t raw = raw_pixel_wide(p);
          ++i, p += 3;
          if (raw != run_raw) {
            start_run(raw);
            continue;
          }
          ++run;
          // Inside a run: the rest of it eight pixels at a time, as long as they match.
          if constexpr (EightPixels::available) {
            if (eight_raw != raw) eight = EightPixels(eight_raw = raw);
            while (i + 8 <= width && eight.matches(p)) run += 8, i += 8, p += 24;
          }
        }
        if (i < width) {
          const std::uint32_t raw = raw_pixel_narrow(p);
          if (raw == run_raw) {
            ++run;
          } else {
            start_run(raw);
          }
        }
      }
      if (run) note(order.from_raw(run_raw), run);
    });
    for (const ColourCount& r : recent) {
      if (r.rgb != empty_key) mine.add(r.rgb, r.count);
    }
    if (mine.size() > limit) too_many = true;
  });
  too_many_ = too_many;
  return !too_many_;
}

namespace {

// One stable counting pass of a radix sort: in[0 .. n) to out by the byte of the colour at
// `shift`.
void radix_pass(const ColourCount* in, std::size_t n, ColourCount* out, unsigned shift) {
  std::array<std::size_t, 256> start{};
  for (std::size_t i = 0; i < n; ++i) ++start[(in[i].rgb >> shift) & 0xFF];
  std::size_t sum = 0;
  for (std::size_t& s : start) sum += std::exchange(s, sum);
  for (std::size_t i = 0; i < n; ++i) out[start[(in[i].rgb >> shift) & 0xFF]++] = in[i];
}

}  // namespace

std::optional<ColourList> HashedCounts::finish(WorkerPool& pool) {
  if (too_many_) return std::nullopt;
  // Every worker's colours in one array, sorted by radix: split by red straight out of the
  // workers' tables, then each red slice sorted by blue and green on its own and its repeats
  // summed. The cost is linear however the colours fall, even when one slice holds them all.
  const std::size_t workers = hashes_.size();
  constexpr std::size_t slices = 256;
  std::vector<std::array<std::size_t, slices>> place(workers);
  pool.run(workers, pool.size(), [&](std::size_t w) {
    place[w].fill(0);
    hashes_[w].for_each([&](const ColourCount& c) { ++place[w][c.rgb >> 16]; });
  });
  // Each slice holds the workers' colours in worker order.
  std::vector<std::size_t> slice_start(slices + 1, 0);
  std::size_t total = 0;
  for (std::size_t s = 0; s < slices; ++s) {
    slice_start[s] = total;
    for (std::size_t w = 0; w < workers; ++w) total += std::exchange(place[w][s], total);
  }
  slice_start[slices] = total;
  ColourList by_red(total);
  pool.run(workers, pool.size(), [&](std::size_t w) {
    std::array<std::size_t, slices>& next = place[w];
    hashes_[w].for_each([&](const ColourCount& c) { by_red[next[c.rgb >> 16]++] = c; });
    hashes_[w] = ColourHash(1);  // its memory back at once
  });

  std::vector<std::size_t> kept(slices, 0);
  // Room for the slices a worker sorts, as large as the largest of them.
  std::vector<std::vector<ColourCount>> scratch(pool.size());
  pool.run(slices, pool.size(), [&](std::size_t s, unsigned worker) {
    const std::size_t from = slice_start[s], n = slice_start[s + 1] - from;
    if (n == 0) return;
    std::vector<ColourCount>& room = scratch[worker];
    if (room.size() < n) room.resize(n);
    ColourCount* a = by_red.begin() + from;
    radix_pass(a, n, room.data(), 0);
    radix_pass(room.data(), n, a, 8);
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (k > 0 && a[k - 1].rgb == a[i].rgb) {
        a[k - 1].count += a[i].count;
      } else {
        a[k++] = a[i];
      }
    }
    kept[s] = k;
  });
  // The slices closed up in place, in order: each moves down, over none still to move.
  std::size_t out = 0;
  for (std::size_t s = 0; s < slices; ++s) {
    if (kept[s] != 0 && out != slice_start[s]) {
      std::memmove(by_red.begin() + out, by_red.begin() + slice_start[s],
                   kept[s] * sizeof(ColourCount));
    }
    out += kept[s];
  }
  by_red.shrink(out);
  if (out >= total / 2) return by_red;
  // Mostly repeats: the list on its own, so that the stages after it do not carry the room the
  // workers' copies took.
  ColourList colours(out);
  std::copy_n(by_red.begin(), out, colours.begin());
  return colours;
}

std::optional<ColourList> count_colours_hashed(const PixelRows& pixels, std::size_t limit,
                                               WorkerPool& pool) {
  HashedCounts counts(pool);
  counts.add(pixels, limit, pool);
  return counts.finish(pool);
}

ColourIndex::ColourIndex(std::span<const ColourCount> colours,
                         const std::uint8_t* value_by_position)
    : bits_(10) {
  while ((std::size_t{1} << bits_) < 2 * colours.size()) ++bits_;
  mask_ = (1u << bits_) - 1;
  slots_.assign(std::size_t{1} << bits_, empty_key);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    std::uint32_t slot = colour_hash(colours[i].rgb, bits_);
    while (slots_[slot] != empty_key) slot = (slot + 1) & mask_;
    slots_[slot] = colours[i].rgb | std::uint32_t{value_by_position[i]} << 24;
  }
}

}  // namespace fseq2ws2::quant
