#pragma once
// Colour counts for shows, whose colours are some thousands to a few hundred thousand: each
// worker counts its pixels into a small hash table of its own, and the tables are merged in
// parallel. Beside the 64 MiB table of every 24-bit colour, this touches a few megabytes, all
// of them in cache. Noise, with a new colour at nearly every pixel, still goes to the big table.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fseq2ws2/base/worker_pool.h"
#include "histogram.h"

namespace fseq2ws2::quant {

inline constexpr std::uint32_t empty_key = 0xFFFFFFFFu;

inline std::uint32_t colour_hash(std::uint32_t rgb, unsigned bits) {
  return (rgb * 0x9E3779B1u) >> (32 - bits);
}

// Open addressing, linear probing, grown at half full. Each on a cache line of its own: the
// workers' tables lie side by side, and one worker's count of its colours would otherwise
// share a line with the next worker's table, fought over at every new colour.
class alignas(64) ColourHash {
 public:
  explicit ColourHash(unsigned bits = 12);
  void add(std::uint32_t rgb, std::uint32_t count) {
    std::uint32_t slot = colour_hash(rgb, bits_);
    for (;; slot = (slot + 1) & mask_) {
      if (slots_[slot].rgb == rgb) {
        slots_[slot].count += count;
        return;
      }
      if (slots_[slot].rgb == empty_key) break;
    }
    slots_[slot] = {rgb, count};
    if (++size_ * 2 > slots_.size()) grow();
  }
  std::size_t size() const { return size_; }
  // fn(colour and count) for each, in no particular order (the same each time).
  template <class Fn>
  void for_each(Fn&& fn) const {
    for (const ColourCount& c : slots_) {
      if (c.rgb != empty_key) fn(c);
    }
  }

 private:
  void grow();
  unsigned bits_;
  std::uint32_t mask_;
  std::size_t size_ = 0;
  // A colour and its count side by side: a probe that misses the caches misses once.
  std::vector<ColourCount> slots_;
};

// True when the image's first pixels hold so many colours that the big table counts faster.
bool looks_like_noise(const PixelRows& pixels);

// Colours counted per worker over one or more parts of an image, on at most `max_tables`
// workers. Each worker's table comes to hold most of a show's colours, so the memory the tables
// take and the work of merging them grow with their number, while more counting workers gain
// less and less: on 15 cores, counting the bench show on 8 tables instead of 15 takes 2 ms
// longer and merging them 2 ms less, and the tables hold half the memory: half as many fresh
// pages for the workers to fault in, and a lower peak.
class HashedCounts {
 public:
  static constexpr unsigned max_tables = 8;
  explicit HashedCounts(WorkerPool& pool) : hashes_(std::min(pool.size(), max_tables)) {}
  // Counts the part's pixels; false once some worker has met more than `limit` colours (then
  // the big table is the better way, and finish() gives nothing).
  bool add(const PixelRows& part, std::size_t limit, WorkerPool& pool);
  // The distinct colours with their counts in ascending 0xRRGGBB order.
  std::optional<ColourList> finish(WorkerPool& pool);

 private:
  std::vector<ColourHash> hashes_;
  bool too_many_ = false;
};

// One part's worth of HashedCounts.
std::optional<ColourList> count_colours_hashed(const PixelRows& pixels, std::size_t limit,
                                               WorkerPool& pool);

// A byte for each of a list of colours, found by colour. Each slot holds the colour in its low
// 24 bits and the byte above them, so that a lookup that misses the caches misses once.
class ColourIndex {
 public:
  ColourIndex(std::span<const ColourCount> colours, const std::uint8_t* value_by_position);
  // rgb must be one of the listed colours: the search stops only where it finds it. An empty
  // slot reads as white with 255, so white listed with 255 may lose its slot to a colour placed
  // later; a search for white then stops at the next empty slot, which gives the same 255.
  std::uint8_t operator[](std::uint32_t rgb) const {
    std::uint32_t slot = colour_hash(rgb, bits_);
    while ((slots_[slot] & 0xFFFFFFu) != rgb) slot = (slot + 1) & mask_;
    return static_cast<std::uint8_t>(slots_[slot] >> 24);
  }

 private:
  unsigned bits_;
  std::uint32_t mask_;
  std::vector<std::uint32_t> slots_;
};

}  // namespace fseq2ws2::quant
