#include "fseq2ws2/quantizer/quantizer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <numeric>
#include <optional>

#include "colour_hash.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/worker_pool.h"
#include "histogram.h"
#include "kmeans.h"
#include "median_cut.h"
#include "nearest.h"
#include "pixels.h"
#include "remap.h"
#include "testing.h"

namespace fseq2ws2 {

namespace quant {
// How a pixel finds its palette entry: a small image keeps every pixel's index, a large one
// the colour table's index bytes.
struct Lookup {
  std::vector<std::uint8_t> by_position;
  std::unique_ptr<ColourIndex> index;
  std::unique_ptr<ColourTable> table;
  bool scattered = false;  // see remap_pixels
};
}  // namespace quant

ColourMap::ColourMap(const std::vector<std::uint8_t>& entries,
                     std::unique_ptr<quant::Lookup> lookup)
    : entries_(entries.size() / 3), lookup_(std::move(lookup)) {
  std::copy(entries.begin(), entries.end(), palette_.begin());
}
ColourMap::ColourMap(ColourMap&&) noexcept = default;
ColourMap& ColourMap::operator=(ColourMap&&) noexcept = default;
ColourMap::~ColourMap() = default;

void ColourMap::remap(const PixelRows& part, std::size_t first_row, std::uint8_t* out,
                      WorkerPool& pool, UsedEntries* used) const {
  if (part.pixel_count() == 0) return;
  if (lookup_->index) {
    const quant::ColourIndex& index = *lookup_->index;
    quant::remap_with(
        part, [&](std::uint32_t rgb) { return index[rgb]; }, out, pool, used);
  } else if (lookup_->table) {
    quant::remap_pixels(part, lookup_->table->index_bytes(), out, lookup_->scattered, pool, used);
  } else {
    std::copy_n(
        lookup_->by_position.begin() + static_cast<std::ptrdiff_t>(first_row * part.row_pixels),
        part.pixel_count(), out);
    // A small image: its indices are few enough to read again.
    if (used) {
      for (std::size_t i = 0; i < part.pixel_count(); ++i) (*used)[out[i]] = true;
    }
  }
}

namespace {

using quant::ColourCount;
using quant::ColourTable;

// Lloyd passes allowed: each is one nearest search per colour (per sampled colour beyond a
// half million), and they stop by themselves once a pass gains under 1 %.
constexpr int lloyd_passes = 8;

// Few enough colours to keep them all: the palette is the colours themselves, in the order
// they first appear, and every index is exact. `first_seen[c]` is where colour c of the list
// first appears; `index_of` gets each colour's palette index.
quant::Entries palette_in_order_seen(const quant::ColourList& colours,
                                     const std::vector<std::size_t>& first_seen,
                                     std::vector<std::uint8_t>& index_of_colour) {
  const std::size_t k = colours.size();
  std::vector<std::uint32_t> order(k);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return first_seen[a] < first_seen[b]; });
  quant::Entries palette(3 * k);
  index_of_colour.resize(k);
  for (std::size_t rank = 0; rank < k; ++rank) {
    const std::uint32_t rgb = colours[order[rank]].rgb;
    index_of_colour[order[rank]] = static_cast<std::uint8_t>(rank);
    palette[3 * rank] = static_cast<std::uint8_t>(quant::red_of(rgb));
    palette[3 * rank + 1] = static_cast<std::uint8_t>(quant::green_of(rgb));
    palette[3 * rank + 2] = static_cast<std::uint8_t>(quant::blue_of(rgb));
  }
  return palette;
}

// Median cut, then Lloyd passes: the palette for more colours than it can hold. `assignment`
// as refine_palette gives it.
quant::Entries reduced_palette(quant::ColourList& colours, int max_colors,
                               const std::vector<std::uint64_t>& cells, WorkerPool& pool,
                               std::vector<std::uint8_t>* assignment = nullptr) {
  quant::Entries palette = quant::median_cut(colours.all(), max_colors, pool);
  quant::refine_palette(colours.all(), cells, palette, lloyd_passes, pool, assignment);
  return palette;
}

// A small image, through its pixels sorted by colour: each colour's pixels are one run, so
// every index is written straight from the run, with no table.
ColourMap quantize_sorted(const PixelRows& pixels, int max_colors, WorkerPool& pool) {
  const quant::SortedPixels sorted(pixels);
  quant::ColourList colours = sorted.list();
  const std::size_t k = colours.size();
  QuantizedImage out;
  out.indices.resize(pixels.pixel_count());
  std::vector<std::uint8_t> index_of_colour;
  if (k <= static_cast<std::size_t>(max_colors)) {
    std::vector<std::size_t> first_seen(k);
    for (std::size_t c = 0; c < k; ++c) first_seen[c] = sorted.position(c, 0);
    out.palette_rgb = palette_in_order_seen(colours, first_seen, index_of_colour);
  } else {
    const std::vector<std::uint64_t> cells = quant::cells_holding(colours.all(), pool);
    out.palette_rgb = reduced_palette(colours, max_colors, cells, pool);
    // median_cut has reordered `colours`; the sorted runs still give each colour in order.
    const quant::NearestColour nearest(out.palette_rgb, cells);
    index_of_colour.resize(k);
    for (std::size_t c = 0; c < k; ++c) {
      index_of_colour[c] = static_cast<std::uint8_t>(nearest.find(sorted.rgb(c)).index);
    }
  }
  for (std::size_t c = 0; c < k; ++c) {
    for (std::size_t i = 0; i < sorted.count(c); ++i) {
      out.indices[sorted.position(c, i)] = index_of_colour[c];
    }
  }
  auto lookup = std::make_unique<quant::Lookup>();
  lookup->by_position = std::move(out.indices);
  return ColourMap(std::move(out.palette_rgb), std::move(lookup));
}

// Where each listed colour first appears, found by all workers: each chunk of pixels notes
// where it first meets each colour and stops once it has met them all, which on most shows is
// within its first frames. `index_of` holds every colour's place in the list.
template <class Lookup>
std::vector<std::size_t> first_appearances(const PixelRows& pixels, std::size_t k,
                                           const Lookup& index_of, WorkerPool& pool) {
  constexpr std::size_t not_seen = std::numeric_limits<std::size_t>::max();
  constexpr std::size_t stretch = 4096;
  const std::size_t total = pixels.pixel_count();
  const std::size_t chunks = quant::pixel_chunks(pixels);
  std::vector<std::array<std::size_t, 256>> first(chunks);
  pool.run(chunks, pool.size(), [&](std::size_t c) {
    std::array<std::size_t, 256>& seen = first[c];
    seen.fill(not_seen);
    std::size_t found = 0;
    const std::size_t end = std::min(total, (c + 1) * quant::pixel_chunk);
    for (std::size_t begin = c * quant::pixel_chunk; begin < end && found < k; begin += stretch) {
      quant::for_each_pixel(pixels, begin, std::min(end, begin + stretch),
                            [&](std::size_t position, std::uint32_t rgb) {
                              std::size_t& slot = seen[index_of(rgb)];
                              if (slot == not_seen) {
                                slot = position;
                                ++found;
                              }
                            });
    }
  });
  std::vector<std::size_t> first_seen(k, not_seen);
  for (std::size_t id = 0; id < k; ++id) {
    for (std::size_t c = 0; c < chunks && first_seen[id] == not_seen; ++c) {
      first_seen[id] = first[c][id];
    }
  }
  return first_seen;
}

// The same over an image walked part by part: parts after the one where the last colour is
// first met are not read.
template <class Walk, class Lookup>
std::vector<std::size_t> first_appearances_in(const Walk& walk, std::size_t k,
                                              const Lookup& index_of, WorkerPool& pool) {
  constexpr std::size_t not_seen = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> first_seen(k, not_seen);
  std::size_t found = 0;
  walk([&](const PixelRows& part, std::size_t first_row) {
    const std::vector<std::size_t> here = first_appearances(part, k, index_of, pool);
    for (std::size_t id = 0; id < k; ++id) {
      if (first_seen[id] == not_seen && here[id] != not_seen) {
        first_seen[id] = first_row * part.row_pixels + here[id];
        ++found;
      }
    }
    return found < k;
  });
  return first_seen;
}

// A large image, through the full colour table; `walk` gives its parts in order.
template <class Walk>
ColourMap quantize_table(const Walk& walk, int max_colors, WorkerPool& pool) {
  auto lookup = std::make_unique<quant::Lookup>();
  lookup->table = std::make_unique<ColourTable>();
  ColourTable& table = *lookup->table;
  walk([&](const PixelRows& part, std::size_t) {
    quant::count_colours(part, table, pool);
    return true;
  });
  quant::ColourList colours = quant::list_colours(table, pool);
  std::uint8_t* index_of = table.index_bytes();
  QuantizedImage out;
  if (colours.size() <= static_cast<std::size_t>(max_colors)) {
    for (std::size_t i = 0; i < colours.size(); ++i) {
      index_of[colours[i].rgb] = static_cast<std::uint8_t>(i);
    }
    std::vector<std::uint8_t> index_of_colour;
    out.palette_rgb = palette_in_order_seen(
        colours,
        first_appearances_in(
            walk, colours.size(), [&](std::uint32_t rgb) { return index_of[rgb]; }, pool),
        index_of_colour);
    for (std::size_t i = 0; i < colours.size(); ++i) index_of[colours[i].rgb] = index_of_colour[i];
  } else {
    const std::vector<std::uint64_t> cells = quant::cells_holding(colours.all(), pool);
    std::vector<std::uint8_t> assignment;
    out.palette_rgb = reduced_palette(colours, max_colors, cells, pool, &assignment);
    if (assignment.size() == colours.size()) {
      pool.run((colours.size() + 4095) / 4096, pool.size(), [&](std::size_t c) {
        const std::size_t end = std::min(colours.size(), (c + 1) * 4096);
        for (std::size_t i = c * 4096; i < end; ++i) index_of[colours[i].rgb] = assignment[i];
      });
    } else {
      quant::map_colours(colours.all(), cells, out.palette_rgb, index_of, pool);
    }
  }
  // A million colours' bytes spread over the 16 MiB of indices no longer stay in cache.
  lookup->scattered = colours.size() > (std::size_t{1} << 20);
  return ColourMap(std::move(out.palette_rgb), std::move(lookup));
}

// A large image of a show's colours, counted per worker: no table of every colour.
template <class Walk>
std::optional<ColourMap> quantize_hashed(const Walk& walk, int max_colors, WorkerPool& pool) {
  // Beyond this many colours in one worker's pixels, the table counts faster.
  constexpr std::size_t hash_limit = std::size_t{1} << 20;
  quant::HashedCounts counts(pool);
  walk([&](const PixelRows& part, std::size_t) { return counts.add(part, hash_limit, pool); });
  std::optional<quant::ColourList> counted = counts.finish(pool);
  if (!counted) return std::nullopt;
  quant::ColourList& colours = *counted;
  const std::size_t k = colours.size();
  auto lookup = std::make_unique<quant::Lookup>();
  quant::Entries palette;
  std::vector<std::uint8_t> index_of_colour;
  if (k <= static_cast<std::size_t>(max_colors)) {
    std::vector<std::uint8_t> place(k);
    std::iota(place.begin(), place.end(), std::uint8_t{0});
    const quant::ColourIndex place_of(colours.all(), place.data());
    palette =
        palette_in_order_seen(colours,
                              first_appearances_in(
                                  walk, k, [&](std::uint32_t rgb) { return place_of[rgb]; }, pool),
                              index_of_colour);
  } else {
    const std::vector<std::uint64_t> cells = quant::cells_holding(colours.all(), pool);
    palette = reduced_palette(colours, max_colors, cells, pool, &index_of_colour);
    if (index_of_colour.size() != k) {
      // The passes ran on a sample: every colour is mapped here.
      index_of_colour.resize(k);
      const quant::NearestColour nearest(palette, cells, &pool);
      pool.run((k + 4095) / 4096, pool.size(), [&](std::size_t c) {
        const std::size_t end = std::min(k, (c + 1) * 4096);
        for (std::size_t i = c * 4096; i < end; ++i) {
          index_of_colour[i] = static_cast<std::uint8_t>(nearest.find(colours[i].rgb).index);
        }
      });
    }
  }
  lookup->index = std::make_unique<quant::ColourIndex>(colours.all(), index_of_colour.data());
  return ColourMap(std::move(palette), std::move(lookup));
}

// Stands for "some pixels" where only the count is checked.
const std::uint8_t probe_byte = 0;

void check_arguments(const PixelRows& pixels, int max_colors) {
  if (max_colors < 1 || max_colors > 256) {
    throw Error("Недопустимый размер палитры: " + std::to_string(max_colors) +
                " (допустимо от 1 до 256)");
  }
  const std::size_t total = pixels.pixel_count();
  if (total == 0 || pixels.first == nullptr) throw Error("Нет пикселей для квантования");
  // Counts are 32-bit; an image this large (12 GB of pixels) is far beyond any show.
  if (total > std::numeric_limits<std::uint32_t>::max()) {
    throw Error("Слишком много пикселей для квантования: " + std::to_string(total));
  }
}

}  // namespace

QuantizedImage quantize(const PixelRows& pixels, int max_colors) {
  check_arguments(pixels, max_colors);
  WorkerPool pool(worker_count(pixels.pixel_count(), 2 * quant::pixel_chunk));
  return quant::quantize_with(pixels, max_colors, pool);
}

ColourMap quantize_to_map(const PixelRows& pixels, int max_colors, WorkerPool& pool) {
  check_arguments(pixels, max_colors);
  if (pixels.pixel_count() < quant::sorted_limit) return quantize_sorted(pixels, max_colors, pool);
  const auto walk = [&](const auto& fn) { fn(pixels, 0); };
  if (!quant::looks_like_noise(pixels)) {
    if (std::optional<ColourMap> map = quantize_hashed(walk, max_colors, pool)) {
      return std::move(*map);
    }
  }
  return quantize_table(walk, max_colors, pool);
}

ColourMap quantize_to_map(const PixelParts& image, int max_colors, WorkerPool& pool) {
  check_arguments(PixelRows{&probe_byte, image.rows, image.row_pixels, 0}, max_colors);
  const auto walk = [&](const auto& fn) {
    image.walk([&](const PixelRows& part, std::size_t first_row) { return fn(part, first_row); });
  };
  if (image.rows * image.row_pixels < quant::sorted_limit) {
    // Small enough to hold: gathered into one image.
    std::vector<std::uint8_t> packed(image.rows * image.row_pixels * 3);
    PixelRows whole{packed.data(), image.rows, image.row_pixels, image.row_pixels * 3};
    walk([&](const PixelRows& part, std::size_t first_row) {
      whole.order = part.order;
      for (std::size_t r = 0; r < part.rows; ++r) {
        std::copy_n(part.first + r * part.row_stride, part.row_pixels * 3,
                    packed.data() + (first_row + r) * whole.row_stride);
      }
      return true;
    });
    return quantize_sorted(whole, max_colors, pool);
  }
  bool noise = false;
  walk([&](const PixelRows& part, std::size_t) {
    noise = quant::looks_like_noise(part);
    return false;
  });
  if (!noise) {
    if (std::optional<ColourMap> map = quantize_hashed(walk, max_colors, pool)) {
      return std::move(*map);
    }
  }
  return quantize_table(walk, max_colors, pool);
}

QuantizedImage quant::quantize_with(const PixelRows& pixels, int max_colors, WorkerPool& pool) {
  ColourMap map = quantize_to_map(pixels, max_colors, pool);
  QuantizedImage out;
  out.indices.resize(pixels.pixel_count());
  map.remap(pixels, 0, out.indices.data(), pool);
  out.palette_rgb.assign(map.palette().begin(), map.palette().begin() + 3 * map.entries());
  return out;
}

bool quantizer_self_test() {
  try {
    // Three colours given as GRB: kept exactly, in order of first appearance.
    const std::uint8_t grb[] = {10, 20, 30, 0, 255, 0, 10, 20, 30, 7, 8, 9, 0, 255, 0};
    const QuantizedImage few = quantize(PixelRows{grb, 1, 5, sizeof grb, ColorOrder{}});
    const quant::Entries few_palette = {20, 10, 30, 255, 0, 0, 8, 7, 9};
    const std::vector<std::uint8_t> few_indices = {0, 1, 0, 2, 1};
    if (few.palette_rgb != few_palette || few.indices != few_indices) return false;

    // A 1000-colour gradient in two rows: a full palette, every pixel on its nearest entry,
    // none far from its colour.
    constexpr std::size_t n = 1000;
    std::vector<std::uint8_t> rgb(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
      rgb[3 * i] = static_cast<std::uint8_t>(i * 255 / (n - 1));
      rgb[3 * i + 1] = static_cast<std::uint8_t>((i * 7) % 64);
      rgb[3 * i + 2] = static_cast<std::uint8_t>(255 - i / 4);
    }
    const QuantizedImage many = quantize(PixelRows{rgb.data(), 2, n / 2, 3 * n / 2});
    if (many.palette_rgb.size() != 3 * 256 || many.indices.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      auto distance = [&](std::size_t entry) {
        int sum = 0;
        for (int c = 0; c < 3; ++c) {
          const int d = int{rgb[3 * i + c]} - int{many.palette_rgb[3 * entry + c]};
          sum += d * d;
        }
        return sum;
      };
      const int mine = distance(many.indices[i]);
      if (mine > 3 * 8 * 8) return false;
      for (std::size_t e = 0; e < 256; ++e) {
        if (distance(e) < mine) return false;
      }
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace fseq2ws2
