#pragma once
// Reading pixels out of PixelRows as packed 24-bit colours 0xRRGGBB, whatever the byte order,
// for a range of pixels given by their position in row order.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "quantizer.h"

namespace fseq2ws2::quant {

inline std::uint32_t pack_rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (r << 16) | (g << 8) | b;
}
inline std::uint32_t red_of(std::uint32_t rgb) { return rgb >> 16; }
inline std::uint32_t green_of(std::uint32_t rgb) { return (rgb >> 8) & 0xFF; }
inline std::uint32_t blue_of(std::uint32_t rgb) { return rgb & 0xFF; }

// Pixels are cut into chunks of this many for the worker threads: large enough that a chunk's
// bookkeeping is noise, small enough that 16 threads stay busy on a modest image.
inline constexpr std::size_t pixel_chunk = std::size_t{1} << 18;

inline std::size_t pixel_chunks(const PixelRows& pixels) {
  return (pixels.pixel_count() + pixel_chunk - 1) / pixel_chunk;
}

// Calls fn(position, rgb) for the pixels [begin, end) in row order. The byte order is a template
// parameter so the inner loop carries no branch for it.
template <bool Grb, class Fn>
void for_each_pixel_in(const PixelRows& pixels, std::size_t begin, std::size_t end, Fn&& fn) {
  std::size_t row = begin / pixels.row_pixels;
  std::size_t column = begin % pixels.row_pixels;
  std::size_t position = begin;
  while (position < end) {
    const std::size_t run = std::min(pixels.row_pixels - column, end - position);
    const std::uint8_t* p = pixels.first + row * pixels.row_stride + column * 3;
    for (std::size_t i = 0; i < run; ++i, p += 3) {
      const std::uint32_t rgb = Grb ? pack_rgb(p[1], p[0], p[2]) : pack_rgb(p[0], p[1], p[2]);
      fn(position + i, rgb);
    }
    position += run;
    column = 0;
    ++row;
  }
}

template <class Fn>
void for_each_pixel(const PixelRows& pixels, std::size_t begin, std::size_t end, Fn&& fn) {
  if (pixels.grb) {
    for_each_pixel_in<true>(pixels, begin, end, fn);
  } else {
    for_each_pixel_in<false>(pixels, begin, end, fn);
  }
}

}  // namespace fseq2ws2::quant
