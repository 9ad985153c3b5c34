#pragma once
// The last stage: every pixel's index is a single lookup of its colour in the table the
// earlier stages filled, so the cost per pixel does not depend on the palette.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "fseq2ws2/base/worker_pool.h"
#include "fseq2ws2/quantizer/quantizer.h"
#include "pixels.h"

namespace fseq2ws2::quant {

// out[p] = index_of[colour of pixel p] for every pixel in row order; out has pixel_count bytes.
// `scattered`: the colours are too many for the caches to hold their table bytes, so asking
// for them ahead pays (on noise); otherwise the requests would only cost time.
void remap_pixels(const PixelRows& pixels, const std::uint8_t* index_of, std::uint8_t* out,
                  bool scattered, WorkerPool& pool, UsedEntries* used);

// Each chunk's used entries, noted once a run of one colour, then merged into `into` (when
// given): cheaper than reading the indices again afterwards.
class UsedByChunk {
 public:
  UsedByChunk(std::size_t chunks, UsedEntries* into) : into_(into), seen_(chunks) {}
  UsedByChunk(const UsedByChunk&) = delete;
  UsedByChunk& operator=(const UsedByChunk&) = delete;
  ~UsedByChunk() {
    if (!into_) return;
    for (const UsedEntries& s : seen_) {
      for (std::size_t i = 0; i < s.size(); ++i) (*into_)[i] = (*into_)[i] || s[i];
    }
  }
  UsedEntries& of(std::size_t c) { return seen_[c]; }

 private:
  UsedEntries* into_;
  std::vector<UsedEntries> seen_;
};

// The last colours met, by a hash of the colour, with what a slower lookup said of them. A show
// repeats a few hundred colours from frame to frame; with this in front, three runs in four
// never reach the lookup's table, which is far larger than the nearest cache.
template <class Value>
class RecentColours {
 public:
  static constexpr unsigned bits = 12;
  RecentColours() { entries_.fill(Entry{0xFFFFFFFFu, Value{}}); }
  // The value for rgb: from here when rgb was met lately, else from lookup(rgb).
  template <class Lookup>
  Value get(std::uint32_t rgb, const Lookup& lookup) {
    Entry& e = entries_[(rgb * 0x9E3779B1u) >> (32 - bits)];
    if (e.rgb != rgb) e = Entry{rgb, lookup(rgb)};
    return e.value;
  }

 private:
  struct Entry {
    std::uint32_t rgb;  // 0xFFFFFFFF: none (no 24-bit colour has that value)
    Value value;
  };
  std::array<Entry, std::size_t{1} << bits> entries_;
};

// The same through any lookup of a colour's index: out[p] = index_of(colour of pixel p).
template <class Lookup>
void remap_with(const PixelRows& pixels, const Lookup& index_of, std::uint8_t* out,
                WorkerPool& pool, UsedEntries* used) {
  const std::size_t total = pixels.pixel_count();
  const std::size_t chunks = remap_chunks(pixels);
  UsedByChunk noted(chunks, used);
  pool.run(chunks, pool.size(), [&](std::size_t c) {
    RecentColours<std::uint8_t> recent;
    UsedEntries& seen = noted.of(c);
    // A run of one colour needs one lookup.
    std::uint32_t last_rgb = 0xFFFFFFFFu;
    std::uint8_t last_index = 0;
    const std::size_t begin = c * remap_chunk, end = std::min(total, (c + 1) * remap_chunk);
    for_each_pixel(pixels, begin, end, [&](std::size_t position, std::uint32_t rgb) {
      if (rgb != last_rgb) {
        last_rgb = rgb;
        last_index = recent.get(rgb, index_of);
        seen[last_index] = true;
      }
      out[position] = last_index;
    });
  });
}

}  // namespace fseq2ws2::quant
