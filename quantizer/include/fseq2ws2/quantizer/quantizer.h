#pragma once
// The converter's own colour quantiser: median cut on the exact 24-bit colour histogram,
// splitting the box whose split lowers the squared error most, refined by a few Lloyd passes on
// the histogram, then every distinct colour mapped to its nearest palette entry.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "fseq2ws2/base/color_order.h"
#include "fseq2ws2/base/palette.h"
#include "fseq2ws2/base/worker_pool.h"

namespace fseq2ws2 {

// Pixels laid out as `rows` rows of `row_pixels` pixels (3 bytes each); row r starts at
// first + r * row_stride, each pixel's bytes in `order`. This lets the quantiser read one
// controller's LEDs straight out of whole-strip frames, or out of the show file itself, without a
// copy.
struct PixelRows {
  const std::uint8_t* first = nullptr;
  std::size_t rows = 0;
  std::size_t row_pixels = 0;
  std::size_t row_stride = 0;
  ColorOrder order = rgb_order;
  std::size_t pixel_count() const { return rows * row_pixels; }
  // Rows [from, from + count) as an image of their own.
  PixelRows part(std::size_t from, std::size_t count) const {
    PixelRows p = *this;
    p.first += from * row_stride;
    p.rows = count;
    return p;
  }
};

namespace quant {
struct Lookup;
}

// One flag for each of a palette's 256 entries.
using UsedEntries = std::array<bool, 256>;

// An image's palette and the way from each of its pixels to an entry, so that the indices can
// be written part by part instead of held whole.
class ColourMap {
 public:
  // `entries`: 3 bytes an entry, 1 to 256 of them.
  ColourMap(const std::vector<std::uint8_t>& entries, std::unique_ptr<quant::Lookup> lookup);
  ColourMap(ColourMap&&) noexcept;
  ColourMap& operator=(ColourMap&&) noexcept;
  ~ColourMap();

  // The palette, black past its entries; fewer entries than asked for when the image has fewer
  // distinct colours (then they are exactly those colours).
  const Palette& palette() const { return palette_; }
  std::size_t entries() const { return entries_; }

  // The palette index of every pixel of `part`, in row order, into out: `part` is the image's
  // rows from row `first_row` on (PixelRows::part of the image that was quantised). With `used`,
  // the entries these pixels take are also set in it (others are left as they are).
  void remap(const PixelRows& part, std::size_t first_row, std::uint8_t* out, WorkerPool& pool,
             UsedEntries* used = nullptr) const;

 private:
  Palette palette_{};
  std::size_t entries_ = 0;
  std::unique_ptr<quant::Lookup> lookup_;
};

// Short name shown in the method label "Median Cut ({name})".
inline constexpr std::string_view quantizer_name = "fseq2ws2-mc";

// An image's palette and its map: max_colors from 1 to 256; Error for any other value and for
// an image without pixels. The result is the same for any number of workers.
ColourMap quantize_to_map(const PixelRows& pixels, int max_colors, WorkerPool& pool);

// An image that is never whole in memory: `walk` hands its rows out part after part, in order,
// to a visitor that returns false when it needs no more; parts are valid only during the call,
// and every walk starts again from row 0 (a stage may walk it more than once).
struct PixelParts {
  std::size_t rows = 0;
  std::size_t row_pixels = 0;
  std::function<void(const std::function<bool(const PixelRows& part, std::size_t first_row)>&)>
      walk;
};

// The same for an image given part by part; the result is the one the whole image would give.
ColourMap quantize_to_map(const PixelParts& image, int max_colors, WorkerPool& pool);

// Quantises a few small known images and checks the results; true when all is well.
bool quantizer_self_test();

}  // namespace fseq2ws2
