#include "colour_hash.h"

#include <algorithm>
#include <atomic>

#include "pixels.h"

namespace fseq2ws2::quant {

ColourHash::ColourHash(unsigned bits)
    : bits_(bits),
      mask_((1u << bits) - 1),
      keys_(std::size_t{1} << bits, empty_key),
      counts_(std::size_t{1} << bits, 0) {}

void ColourHash::grow() {
  std::vector<std::uint32_t> keys = std::move(keys_), counts = std::move(counts_);
  ++bits_;
  mask_ = (1u << bits_) - 1;
  keys_.assign(std::size_t{1} << bits_, empty_key);
  counts_.assign(std::size_t{1} << bits_, 0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == empty_key) continue;
    std::uint32_t slot = colour_hash(keys[i], bits_);
    while (keys_[slot] != empty_key) slot = (slot + 1) & mask_;
    keys_[slot] = keys[i];
    counts_[slot] = counts[i];
  }
}

std::vector<ColourCount> ColourHash::sorted() const {
  std::vector<ColourCount> out;
  out.reserve(size_);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] != empty_key) out.push_back({keys_[i], counts_[i]});
  }
  std::sort(out.begin(), out.end(),
            [](const ColourCount& a, const ColourCount& b) { return a.rgb < b.rgb; });
  return out;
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
  const std::size_t total = pixels.pixel_count();
  const std::size_t chunks = pixel_chunks(pixels);
  const unsigned workers =
      std::min<unsigned>(static_cast<unsigned>(hashes_.size()), static_cast<unsigned>(chunks));
  std::atomic<bool> too_many{false};
  pool.run(chunks, workers, [&](std::size_t c, unsigned worker) {
    if (too_many.load(std::memory_order_relaxed)) return;
    ColourHash& mine = hashes_[worker];
    // Runs of one colour are the rule in shows: one add per run.
    std::uint32_t run_rgb = empty_key;
    std::uint32_t run = 0;
    const std::size_t end = std::min(total, (c + 1) * pixel_chunk);
    for_each_pixel(pixels, c * pixel_chunk, end, [&](std::size_t, std::uint32_t rgb) {
      if (rgb == run_rgb) {
        ++run;
        return;
      }
      if (run) mine.add(run_rgb, run);
      run_rgb = rgb;
      run = 1;
    });
    if (run) mine.add(run_rgb, run);
    if (mine.size() > limit) too_many = true;
  });
  too_many_ = too_many;
  return !too_many_;
}

std::optional<ColourList> HashedCounts::finish(WorkerPool& pool) {
  if (too_many_) return std::nullopt;
  const std::size_t workers = hashes_.size();
  std::vector<std::vector<ColourCount>> lists(workers);
  pool.run(workers, pool.size(), [&](std::size_t w) {
    lists[w] = hashes_[w].sorted();
    hashes_[w] = ColourHash(1);  // its memory back at once
  });
  // 256 slices of the colour space by red, merged on their own and laid end to end.
  constexpr std::size_t slices = 256;
  std::vector<std::vector<ColourCount>> merged(slices);
  pool.run(slices, pool.size(), [&](std::size_t s) {
    std::vector<ColourCount>& out = merged[s];
    const auto below = [](const ColourCount& c, std::uint32_t rgb) { return c.rgb < rgb; };
    for (const auto& list : lists) {
      const auto from =
          std::lower_bound(list.begin(), list.end(), static_cast<std::uint32_t>(s << 16), below);
      const auto to =
          std::lower_bound(from, list.end(), static_cast<std::uint32_t>((s + 1) << 16), below);
      out.insert(out.end(), from, to);
    }
    std::sort(out.begin(), out.end(),
              [](const ColourCount& a, const ColourCount& b) { return a.rgb < b.rgb; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (kept > 0 && out[kept - 1].rgb == out[i].rgb) {
        out[kept - 1].count += out[i].count;
      } else {
        out[kept++] = out[i];
      }
    }
    out.resize(kept);
  });
  std::vector<std::size_t> start(slices + 1, 0);
  for (std::size_t s = 0; s < slices; ++s) start[s + 1] = start[s] + merged[s].size();
  ColourList colours(start[slices]);
  pool.run(slices, pool.size(), [&](std::size_t s) {
    std::copy(merged[s].begin(), merged[s].end(), colours.begin() + start[s]);
  });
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
  keys_.assign(std::size_t{1} << bits_, empty_key);
  values_.assign(std::size_t{1} << bits_, 0);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    std::uint32_t slot = colour_hash(colours[i].rgb, bits_);
    while (keys_[slot] != empty_key) slot = (slot + 1) & mask_;
    keys_[slot] = colours[i].rgb;
    values_[slot] = value_by_position[i];
  }
}

}  // namespace fseq2ws2::quant
