#pragma once
// The last stage: every pixel's index is a single lookup of its colour in the table the
// earlier stages filled, so the cost per pixel does not depend on the palette.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fseq2ws2/base/worker_pool.h"
#include "fseq2ws2/quantizer/quantizer.h"
#include "pixels.h"

namespace fseq2ws2::quant {

// out[p] = index_of[colour of pixel p] for every pixel in row order; out has pixel_count bytes.
// `scattered`: the colours are too many for the caches to hold their table bytes, so asking
// for them ahead pays (on noise); otherwise the requests would only cost time. With `measures`,
// each row's error and channel sum too.
void remap_pixels(const PixelRows& pixels, const std::uint8_t* index_of, std::uint8_t* out,
                  bool scattered, WorkerPool& pool, UsedEntries* used,
                  const RowMeasures* measures = nullptr);

// A colour's entry with what RowMeasures adds up for each pixel of that colour.
struct MeasuredEntry {
  std::uint32_t error;  // squared channel differences of the colour from the entry
  std::uint16_t sum;    // the entry's red + green + blue
  std::uint8_t index;
};

inline MeasuredEntry measured_entry(std::uint32_t rgb, std::uint8_t index,
                                    const std::uint8_t* palette) {
  const std::uint8_t* e = palette + 3 * std::size_t{index};
  const int dr = static_cast<int>(red_of(rgb)) - e[0];
  const int dg = static_cast<int>(green_of(rgb)) - e[1];
  const int db = static_cast<int>(blue_of(rgb)) - e[2];
  return {static_cast<std::uint32_t>(dr * dr + dg * dg + db * db),
          static_cast<std::uint16_t>(e[0] + e[1] + e[2]), index};
}

// Rows handed to one remap worker at a time when rows are measured, so that each row's sums
// are made by one worker alone: about remap_chunk pixels.
inline std::size_t measured_rows_per_chunk(const PixelRows& pixels) {
  return std::max<std::size_t>(1, remap_chunk / std::max<std::size_t>(1, pixels.row_pixels));
}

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

// The remap of whole rows, measuring each: `find(rgb)` gives the colour's MeasuredEntry (made
// once per chunk by `make_find`, so that it may keep state of its own). Runs of one colour take
// one lookup and add the same error and sum per pixel.
// `ahead` as for_each_pixel's look ahead.
template <class MakeFind, class Ahead = NoLookAhead>
void remap_measured(const PixelRows& pixels, const MakeFind& make_find, std::uint8_t* out,
                    WorkerPool& pool, UsedEntries* used, const RowMeasures& measures,
                    const Ahead& ahead = {}) {
  const std::size_t per_chunk = measured_rows_per_chunk(pixels);
  const std::size_t chunks = (pixels.rows + per_chunk - 1) / per_chunk;
  UsedByChunk noted(chunks, used);
  // One lookup per worker, kept from chunk to chunk: what it remembers of the colours met
  // stays true, and clearing it for every chunk would cost more than the chunk's misses.
  std::vector<decltype(make_find())> finds;
  finds.reserve(pool.size());
  for (unsigned w = 0; w < pool.size(); ++w) finds.push_back(make_find());
  pool.run(chunks, pool.size(), [&](std::size_t c, unsigned worker) {
    auto& find = finds[worker];
    UsedEntries& seen = noted.of(c);
    const std::size_t end_row = std::min(pixels.rows, (c + 1) * per_chunk);
    with_byte_order(pixels, [&](auto order) {
      // Everything the loop keeps is a local of its own: written through a byte pointer, the
      // indices could alias anything reached through a reference, which would be read again
      // after every pixel.
      const std::size_t width = pixels.row_pixels;
      std::uint32_t last_raw = no_raw_pixel;
      MeasuredEntry last{0, 0, 0};
      std::uint32_t eight_raw = no_raw_pixel;
      EightPixels eight(0);
      for (std::size_t row = c * per_chunk; row < end_row; ++row) {
        const std::uint8_t* p = pixels.first + row * pixels.row_stride;
        std::uint8_t* to = out + row * width;
        std::uint64_t error = 0, sum = 0;
        // Whether the pixel continues the run before it.
        const auto pixel = [&](std::size_t i, std::uint32_t raw) {
          const bool same = raw == last_raw;
          if (!same) {
            last_raw = raw;
            last = find(order.from_raw(raw));
            seen[last.index] = true;
          }
          to[i] = last.index;
          error += last.error;
          sum += last.sum;
          return same;
        };
        std::size_t i = 0;
        // The last pixel of a row may be the last bytes there are: read narrow.
        while (i + 1 < width) {
          if constexpr (!std::is_same_v<Ahead, NoLookAhead>) {
            if (i + look_ahead < width) ahead(order.rgb(p + 3 * look_ahead));
          }
          const bool same = pixel(i, raw_pixel_wide(p));
          ++i, p += 3;
          // Inside a run: the rest of it eight pixels at a time, as long as they match.
          if constexpr (EightPixels::available && std::is_same_v<Ahead, NoLookAhead>) {
            if (!same) continue;
            if (eight_raw != last_raw) eight = EightPixels(eight_raw = last_raw);
            if (i + 8 <= width && eight.matches(p)) {
              const std::uint64_t index8 = 0x0101010101010101ull * last.index;
              do {
                std::memcpy(to + i, &index8, sizeof index8);
                error += 8 * std::uint64_t{last.error};
                sum += 8 * std::uint64_t{last.sum};
                i += 8, p += 24;
              } while (i + 8 <= width && eight.matches(p));
            }
          }
        }
        if (i < width) pixel(i, raw_pixel_narrow(p));
        measures.squared_error[row] = error;
        measures.channel_sum[row] = sum;
      }
    });
  });
}

// The same through any lookup of a colour's index: out[p] = index_of(colour of pixel p).
template <class Lookup>
void remap_with(const PixelRows& pixels, const Lookup& index_of, std::uint8_t* out,
                WorkerPool& pool, UsedEntries* used, const RowMeasures* measures = nullptr) {
  if (measures) {
    const std::uint8_t* palette = measures->palette;
    remap_measured(
        pixels,
        [&] {
          return [&, recent = RecentColours<MeasuredEntry>()](std::uint32_t rgb) mutable {
            return recent.get(
                rgb, [&](std::uint32_t c) { return measured_entry(c, index_of(c), palette); });
          };
        },
        out, pool, used, *measures);
    return;
  }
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
