#pragma once
// The exact colour histogram, two ways. A large image counts into a table with one 32-bit slot
// for every 24-bit colour: pages of the table are only touched where colours occur, and noise
// with millions of colours still costs one memory access per pixel rather than a hash probe
// chain. A small image - a short segment of a few LEDs - would spend more on the table's page
// faults than on its pixels, so its pixels are sorted by colour instead.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fseq2ws2/base/worker_pool.h"
#include "fseq2ws2/quantizer/quantizer.h"
#include "pixels.h"

namespace fseq2ws2::quant {

// No member initialisers: a list of millions is allocated unfilled and written once.
struct ColourCount {
  std::uint32_t rgb;    // 0xRRGGBB
  std::uint32_t count;  // pixels of that colour
};

// The distinct colours of an image, as a plain array that is not cleared on allocation
// (on noise it holds 11 million entries, and clearing them would be a pass of its own).
class ColourList {
 public:
  explicit ColourList(std::size_t size) : data_(new ColourCount[size]), size_(size) {}
  std::size_t size() const { return size_; }
  ColourCount* begin() { return data_.get(); }
  ColourCount* end() { return data_.get() + size_; }
  const ColourCount* begin() const { return data_.get(); }
  const ColourCount* end() const { return data_.get() + size_; }
  ColourCount& operator[](std::size_t i) { return data_[i]; }
  const ColourCount& operator[](std::size_t i) const { return data_[i]; }
  std::span<ColourCount> all() { return {data_.get(), size_}; }
  std::span<const ColourCount> all() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<ColourCount[]> data_;
  std::size_t size_;
};

// Pixel count and per-channel sums of a set of colours; all integer, so any summing order gives
// the same bits, and the order of colours inside a box never matters.
struct Moments {
  std::uint64_t n = 0;
  std::array<std::uint64_t, 3> s{};

  Moments& operator+=(const Moments& o) {
    n += o.n;
    for (int c = 0; c < 3; ++c) s[c] += o.s[c];
    return *this;
  }
  Moments& operator-=(const Moments& o) {
    n -= o.n;
    for (int c = 0; c < 3; ++c) s[c] -= o.s[c];
    return *this;
  }
};

inline Moments moments_of(const ColourCount& c) {
  return Moments{c.count,
                 {std::uint64_t{red_of(c.rgb)} * c.count, std::uint64_t{green_of(c.rgb)} * c.count,
                  std::uint64_t{blue_of(c.rgb)} * c.count}};
}

inline constexpr std::size_t colour_space = std::size_t{1} << 24;

class ColourTable {
 public:
  ColourTable();
  ColourTable(const ColourTable&) = delete;
  ColourTable& operator=(const ColourTable&) = delete;

  std::uint32_t* slots() { return slots_.get(); }
  const std::uint32_t* slots() const { return slots_.get(); }
  // Colours are tracked in blocks of this many, a byte each, nonzero once a colour of the
  // block was counted: listing reads only those blocks, not all 64 MiB of slots. (A bit per
  // colour would list faster still, but its read-modify-write per pixel slows counting noise.)
  static constexpr std::size_t block_colours = 256;
  static constexpr std::size_t blocks = colour_space / block_colours;
  std::uint8_t* used_blocks() { return used_.data(); }
  const std::uint8_t* used_blocks() const { return used_.data(); }
  // Once the colours are listed the counts are no longer needed, and the table's first 16 MiB
  // become one byte per colour holding its palette index: a quarter of the memory to hit at
  // random per pixel, which on noise is most of the remap's cost.
  std::uint8_t* index_bytes() { return reinterpret_cast<std::uint8_t*>(slots_.get()); }

 private:
  struct Free {
    void operator()(std::uint32_t* p) const;
  };
  std::unique_ptr<std::uint32_t[], Free> slots_;
  std::vector<std::uint8_t> used_;
};

// Counts every pixel into the table (slots start at zero).
void count_colours(const PixelRows& pixels, ColourTable& table, WorkerPool& pool);

// The colours with a nonzero count, in ascending 0xRRGGBB order.
ColourList list_colours(const ColourTable& table, WorkerPool& pool);

// Below this many pixels the sort is the cheaper way.
inline constexpr std::size_t sorted_limit = std::size_t{1} << 20;

// The pixels of a small image (fewer than sorted_limit) sorted by colour, each colour one run
// of pixel positions in ascending order.
class SortedPixels {
 public:
  explicit SortedPixels(const PixelRows& pixels);

  std::size_t colours() const { return run_start_.size() - 1; }
  std::uint32_t rgb(std::size_t colour) const {
    return static_cast<std::uint32_t>(entries_[run_start_[colour]] >> 32);
  }
  std::size_t count(std::size_t colour) const {
    return run_start_[colour + 1] - run_start_[colour];
  }
  // Position of the k-th pixel (in row order) of the colour.
  std::size_t position(std::size_t colour, std::size_t k) const {
    return static_cast<std::uint32_t>(entries_[run_start_[colour] + k]);
  }
  // The distinct colours with their counts, in ascending 0xRRGGBB order.
  ColourList list() const;

 private:
  std::vector<std::uint64_t> entries_;  // colour << 32 | position
  std::vector<std::uint32_t> run_start_;
};

}  // namespace fseq2ws2::quant
