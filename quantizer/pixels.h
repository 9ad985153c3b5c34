#pragma once
// Reading pixels out of PixelRows as packed 24-bit colours 0xRRGGBB, whatever the byte order,
// for a range of pixels given by their position in row order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fseq2ws2/quantizer/quantizer.h"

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

// The remap is handed a few megabytes at a time, which in chunks of pixel_chunk would leave
// some of 16 threads idle for the last round; its chunks are finer.
inline constexpr std::size_t remap_chunk = std::size_t{1} << 16;

inline std::size_t remap_chunks(const PixelRows& pixels) {
  return (pixels.pixel_count() + remap_chunk - 1) / remap_chunk;
}

// The walks below are forced inline into each stage: called out of line, the stage's running
// state (the last colour seen) lives behind a pointer that every byte written might alias,
// and the compiler reloads it per pixel - a third slower on a show.
#if defined(__GNUC__)
#define FSEQ2WS2_PIXEL_WALK [[gnu::always_inline]] inline
#else
#define FSEQ2WS2_PIXEL_WALK inline
#endif

// Stands for "no look ahead", so that plain walks compile to one simple loop.
struct NoLookAhead {
  void operator()(std::uint32_t) const {}
};

// G, R and B: where green, red and blue stand within a pixel's 3 bytes.
template <int G, int R, int B>
std::uint32_t rgb_at(const std::uint8_t* p) {
  return pack_rgb(p[R], p[G], p[B]);
}

// Calls fn(position, rgb) for the pixels [begin, end) in row order, and ahead(rgb) for the
// pixel `look_ahead` places further on in the same row, so a stage that then reads a table at
// random can ask for that memory early: on noise every pixel's read misses the caches, and
// only many reads in flight at once keep the wait per pixel short. The byte order is a
// template parameter so the inner loop carries no branch for it.
template <int G, int R, int B, class Ahead, class Fn>
FSEQ2WS2_PIXEL_WALK void for_each_pixel_in(const PixelRows& pixels, std::size_t begin,
                                           std::size_t end, std::size_t look_ahead, Ahead&& ahead,
                                           Fn&& fn) {
  std::size_t row = begin / pixels.row_pixels;
  std::size_t column = begin % pixels.row_pixels;
  std::size_t position = begin;
  while (position < end) {
    const std::size_t run = std::min(pixels.row_pixels - column, end - position);
    const std::uint8_t* p = pixels.first + row * pixels.row_stride + column * 3;
    std::size_t i = 0;
    if constexpr (!std::is_same_v<std::decay_t<Ahead>, NoLookAhead>) {
      for (; i + look_ahead < run; ++i, p += 3) {
        ahead(rgb_at<G, R, B>(p + 3 * look_ahead));
        fn(position + i, rgb_at<G, R, B>(p));
      }
    }
    for (; i < run; ++i, p += 3) fn(position + i, rgb_at<G, R, B>(p));
    position += run;
    column = 0;
    ++row;
  }
}

// The pixels' byte order as green, red and blue positions packed in one number.
inline int order_code(const PixelRows& pixels) {
  const ColorOrder& o = pixels.order;
  return o.green * 9 + o.red * 3 + o.blue;
}

template <class Ahead, class Fn>
FSEQ2WS2_PIXEL_WALK void for_each_pixel(const PixelRows& pixels, std::size_t begin, std::size_t end,
                                        std::size_t look_ahead, Ahead&& ahead, Fn&& fn) {
  switch (order_code(pixels)) {
    case 0 * 9 + 1 * 3 + 2:
      return for_each_pixel_in<0, 1, 2>(pixels, begin, end, look_ahead, ahead, fn);  // GRB
    case 2 * 9 + 0 * 3 + 1:
      return for_each_pixel_in<2, 0, 1>(pixels, begin, end, look_ahead, ahead, fn);  // RBG
    case 2 * 9 + 1 * 3 + 0:
      return for_each_pixel_in<2, 1, 0>(pixels, begin, end, look_ahead, ahead, fn);  // BRG
    case 1 * 9 + 2 * 3 + 0:
      return for_each_pixel_in<1, 2, 0>(pixels, begin, end, look_ahead, ahead, fn);  // BGR
    case 0 * 9 + 2 * 3 + 1:
      return for_each_pixel_in<0, 2, 1>(pixels, begin, end, look_ahead, ahead, fn);  // GBR
    default:
      return for_each_pixel_in<1, 0, 2>(pixels, begin, end, look_ahead, ahead, fn);  // RGB
  }
}

template <class Fn>
FSEQ2WS2_PIXEL_WALK void for_each_pixel(const PixelRows& pixels, std::size_t begin, std::size_t end,
                                        Fn&& fn) {
  for_each_pixel(pixels, begin, end, 0, NoLookAhead{}, fn);
}

// A hint that `address` will soon be read, where the compiler offers one.
inline void prefetch(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

// The same for memory about to be written.
inline void prefetch_for_write(void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address, 1);
#else
  (void)address;
#endif
}

// How far ahead the table-reading stages ask for memory: enough reads in flight to cover a
// miss, few enough that the lines are still there when their pixel comes.
inline constexpr std::size_t look_ahead = 16;

}  // namespace fseq2ws2::quant
