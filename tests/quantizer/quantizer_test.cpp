#include "fseq2ws2/quantizer/quantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "colour_hash.h"
#include "fseq2ws2/base/error.h"
#include "histogram.h"
#include "nearest.h"
#include "testing.h"

namespace fseq2ws2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb pixel_of(const Bytes& rgb, std::size_t p) {
  return {rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2]};
}
Rgb entry_of(const QuantizedImage& q, std::size_t e) {
  return {q.palette_rgb[3 * e], q.palette_rgb[3 * e + 1], q.palette_rgb[3 * e + 2]};
}
int distance(Rgb a, Rgb b) {
  return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

PixelRows one_row(const Bytes& rgb) { return PixelRows{rgb.data(), 1, rgb.size() / 3, rgb.size()}; }

Bytes noise(std::size_t pixels, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(3 * pixels);
  for (auto& v : out) v = static_cast<std::uint8_t>(rng());
  return out;
}

// A fade of red over a ramp of green: thousands of colours, each a neighbour of the next.
Bytes fade(std::size_t pixels) {
  Bytes out(3 * pixels);
  for (std::size_t p = 0; p < pixels; ++p) {
    out[3 * p] = static_cast<std::uint8_t>(p * 256 / pixels);
    out[3 * p + 1] = static_cast<std::uint8_t>((p / 37) % 64);
    out[3 * p + 2] = 30;
  }
  return out;
}

std::size_t distinct(const Bytes& rgb) {
  std::vector<bool> seen(std::size_t{1} << 24);
  std::size_t n = 0;
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    const std::size_t key = std::size_t{rgb[i]} << 16 | std::size_t{rgb[i + 1]} << 8 | rgb[i + 2];
    n += !seen[key];
    seen[key] = true;
  }
  return n;
}

// Small images go through a sort of their pixels, large ones through the full colour table;
// the cases below take both ways.
constexpr std::size_t large_image = quant::sorted_limit + 1000;

TEST(Quantizer, FewColoursAreKeptExactlyInOrderOfFirstAppearance) {
  struct Case {
    std::size_t colours;
    int max_colors;
    std::size_t rounds;
  };
  const Case cases[] = {{.colours = 1, .max_colors = 256, .rounds = 2},
                        {.colours = 3, .max_colors = 256, .rounds = 2},
                        {.colours = 255, .max_colors = 256, .rounds = 2},
                        {.colours = 256, .max_colors = 256, .rounds = 2},
                        {.colours = 16, .max_colors = 16, .rounds = 2},
                        {.colours = 200, .max_colors = 256, .rounds = large_image / 200 + 1}};
  for (const Case c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.colours << " colours, max " << c.max_colors << ", " << c.rounds << " rounds");
    // Colour k is (k, 255 - k, k * 7 % 256); the image visits them in a shuffled order, again
    // and again.
    std::vector<std::size_t> order(c.colours);
    for (std::size_t k = 0; k < c.colours; ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(c.colours)));
    Bytes rgb;
    for (std::size_t round = 0; round < c.rounds; ++round) {
      for (const std::size_t k : order) {
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                               static_cast<std::uint8_t>(k * 7 % 256)});
      }
    }
    const QuantizedImage q = quantize(one_row(rgb), c.max_colors);
    ASSERT_EQ(q.palette_rgb.size(), 3 * c.colours);
    ASSERT_EQ(q.indices.size(), rgb.size() / 3);
    for (std::size_t e = 0; e < c.colours; ++e) EXPECT_EQ(entry_of(q, e), pixel_of(rgb, e));
    for (std::size_t p = 0; p < q.indices.size(); ++p) {
      ASSERT_EQ(entry_of(q, q.indices[p]), pixel_of(rgb, p)) << "pixel " << p;
    }
  }
}

// Frames of 10 LEDs, GRB or RGB; the image is LEDs 3 to 6 of every frame, read in place. It
// must quantise exactly as the same pixels copied out as plain RGB, and never see the magenta
// that fills the LEDs around the slice.
TEST(Quantizer, ReadsTheSliceOfWiderFramesInTheirByteOrder) {
  constexpr std::size_t leds = 10, first = 3, count = 4;
  const Rgb outside{255, 0, 255};
  struct Case {
    std::size_t frames;
    bool grb;
    bool many;  // random colours (a reduced palette for the large image) or a few exact ones
  };
  const Case cases[] = {{.frames = 40, .grb = true, .many = false},
                        {.frames = 40, .grb = false, .many = true},
                        {.frames = large_image / count, .grb = true, .many = false},
                        {.frames = large_image / count, .grb = false, .many = true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, " << (c.grb ? "GRB" : "RGB")
                                    << (c.many ? ", random colours" : ""));
    std::mt19937 rng(7);
    Bytes frames_bytes(c.frames * leds * 3);
    Bytes plain;  // the slice as RGB, pixel after pixel
    for (std::size_t f = 0; f < c.frames; ++f) {
      for (std::size_t led = 0; led < leds; ++led) {
        const bool inside = led >= first && led < first + count;
        const Rgb colour = !inside ? outside
                           : c.many
                               ? Rgb{int(rng() % 50 * 4), int(rng() % 50 * 4), int(rng() % 50 * 4)}
                               : Rgb{int(led * 40), int(f % 2 * 100), 7};
        std::uint8_t* p = frames_bytes.data() + (f * leds + led) * 3;
        p[0] = static_cast<std::uint8_t>(c.grb ? colour.g : colour.r);
        p[1] = static_cast<std::uint8_t>(c.grb ? colour.r : colour.g);
        p[2] = static_cast<std::uint8_t>(colour.b);
        if (inside) {
          plain.insert(plain.end(),
                       {static_cast<std::uint8_t>(colour.r), static_cast<std::uint8_t>(colour.g),
                        static_cast<std::uint8_t>(colour.b)});
        }
      }
    }
    const PixelRows slice{frames_bytes.data() + first * 3, c.frames, count, leds * 3,
                          c.grb ? ColorOrder{} : rgb_order};
    const QuantizedImage q = quantize(slice);
    const QuantizedImage expected = quantize(one_row(plain));
    EXPECT_EQ(q.palette_rgb, expected.palette_rgb);
    EXPECT_EQ(q.indices, expected.indices);
    for (std::size_t e = 0; e < q.palette_rgb.size() / 3; ++e) EXPECT_NE(entry_of(q, e), outside);
    if (!c.many) {
      ASSERT_EQ(q.indices.size(), c.frames * count);
      for (std::size_t p = 0; p < q.indices.size(); ++p) {
        ASSERT_EQ(entry_of(q, q.indices[p]), pixel_of(plain, p)) << "pixel " << p;
      }
    }
  }
}

TEST(Quantizer, ManyColoursGiveAFullPaletteWithEveryPixelOnItsNearestEntry) {
  struct Case {
    const char* name;
    Bytes rgb;
    int max_colors;
    std::size_t check_every;  // pixels checked against all entries
  };
  const Case cases[] = {
      {.name = "fade", .rgb = fade(60000), .max_colors = 256, .check_every = 1},
      {.name = "noise", .rgb = noise(60000, 1), .max_colors = 256, .check_every = 1},
      {.name = "noise, 40 colours", .rgb = noise(20000, 2), .max_colors = 40, .check_every = 1},
      {.name = "noise, 1 colour", .rgb = noise(5000, 3), .max_colors = 1, .check_every = 1},
      {.name = "large noise", .rgb = noise(large_image, 5), .max_colors = 256, .check_every = 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(distinct(c.rgb), static_cast<std::size_t>(c.max_colors));
    const QuantizedImage q = quantize(one_row(c.rgb), c.max_colors);
    ASSERT_EQ(q.palette_rgb.size(), 3u * c.max_colors);
    ASSERT_EQ(q.indices.size(), c.rgb.size() / 3);
    for (std::size_t p = 0; p < q.indices.size(); p += c.check_every) {
      ASSERT_LT(q.indices[p], c.max_colors);
      const Rgb colour = pixel_of(c.rgb, p);
      int nearest = distance(colour, entry_of(q, 0));
      for (int e = 1; e < c.max_colors; ++e)
        nearest = std::min(nearest, distance(colour, entry_of(q, e)));
      ASSERT_EQ(distance(colour, entry_of(q, q.indices[p])), nearest) << "pixel " << p;
    }
  }
}

TEST(Quantizer, SmoothFadeKeepsTheErrorSmall) {
  const Bytes rgb = fade(100000);
  ASSERT_GT(distinct(rgb), 1000u);
  const QuantizedImage q = quantize(one_row(rgb));
  double squared = 0;
  for (std::size_t p = 0; p < q.indices.size(); ++p) {
    squared += distance(entry_of(q, q.indices[p]), pixel_of(rgb, p));
  }
  // The fade is one path of colours, neighbours a step apart; 256 entries leave each about
  // d = distinct / 256 consecutive colours, whose squared error around their mean is about
  // (d * d - 1) / 12 a pixel. Allow a little over that.
  const double d = static_cast<double>(distinct(rgb)) / 256;
  EXPECT_LT(squared / static_cast<double>(q.indices.size()), 1.25 * (d * d - 1) / 12);
}

TEST(Quantizer, RareSparkleAmidALongFadeKeepsItsColour) {
  // 400 000 pixels of fade and 40 of a green nothing in the fade comes near; splitting boxes by
  // pixel count would fold the sparkle into a fade colour.
  Bytes rgb = fade(400000);
  const Rgb sparkle{10, 250, 200};
  for (std::size_t k = 0; k < 40; ++k) {
    const std::size_t p = 1000 + k * 9973;
    rgb[3 * p] = static_cast<std::uint8_t>(sparkle.r);
    rgb[3 * p + 1] = static_cast<std::uint8_t>(sparkle.g);
    rgb[3 * p + 2] = static_cast<std::uint8_t>(sparkle.b);
  }
  const QuantizedImage q = quantize(one_row(rgb));
  ASSERT_EQ(q.palette_rgb.size(), 768u);
  EXPECT_LE(distance(entry_of(q, q.indices[1000]), sparkle), 3);
}

TEST(Quantizer, ResultDoesNotDependOnRunOrThreadCount) {
  // Large enough for the threaded paths: several counting chunks, boxes big enough to be
  // partitioned by all workers, and many boxes cut ahead in parallel.
  const Bytes rgb = noise(1500000, 4);
  WorkerPool one(1);
  const QuantizedImage reference = quant::quantize_with(one_row(rgb), 256, one);
  ASSERT_EQ(reference.palette_rgb.size(), 768u);
  for (const unsigned workers : {2u, 5u}) {
    WorkerPool pool(workers);
    const QuantizedImage q = quant::quantize_with(one_row(rgb), 256, pool);
    EXPECT_EQ(q.palette_rgb, reference.palette_rgb) << workers << " workers";
    EXPECT_EQ(q.indices, reference.indices) << workers << " workers";
  }
  const QuantizedImage again = quantize(one_row(rgb));
  EXPECT_EQ(again.palette_rgb, reference.palette_rgb);
  EXPECT_EQ(again.indices, reference.indices);
}

TEST(Quantizer, RejectsEmptyImagesAndBadPaletteSizes) {
  const Bytes rgb = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* name;
    PixelRows pixels;
    int max_colors;
  };
  const Case cases[] = {
      {.name = "no rows", .pixels = PixelRows{rgb.data(), 0, 2, 6}, .max_colors = 256},
      {.name = "empty rows",
       .pixels = PixelRows{rgb.data(), 3, 0, 6, ColorOrder{}},
       .max_colors = 256},
      {.name = "no data", .pixels = PixelRows{nullptr, 1, 2, 6}, .max_colors = 256},
      {.name = "palette of 0", .pixels = one_row(rgb), .max_colors = 0},
      {.name = "palette of 257", .pixels = one_row(rgb), .max_colors = 257},
      {.name = "negative palette", .pixels = one_row(rgb), .max_colors = -5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(quantize(c.pixels, c.max_colors), Error);
  }
}

TEST(Quantizer, SelfTestPasses) { EXPECT_TRUE(quantizer_self_test()); }

// The grid search against comparing every entry, on palettes that stress it: one entry, two,
// duplicates (the lowest index must win ties), tight clusters and a spread palette; once with
// every cell built and once with only a few, the rest falling back to the full scan.
TEST(ColourCounts, PerWorkerCountsGiveTheTablesListOrNothingPastTheirLimit) {
  WorkerPool pool(5);
  // The table's list, and the per-worker counts checked against it.
  const auto table_list = [&](const PixelRows& pixels) {
    quant::ColourTable table;
    quant::count_colours(pixels, table, pool);
    quant::ColourList listed = quant::list_colours(table, pool);
    const std::optional<quant::ColourList> hashed =
        quant::count_colours_hashed(pixels, listed.size(), pool);
    EXPECT_TRUE(hashed);
    if (!hashed) return listed;
    EXPECT_EQ(hashed->size(), listed.size());
    for (std::size_t i = 0; i < std::min(listed.size(), hashed->size()); ++i) {
      EXPECT_EQ((*hashed)[i].rgb, listed[i].rgb) << i;
      EXPECT_EQ((*hashed)[i].count, listed[i].count) << i;
      if ((*hashed)[i].rgb != listed[i].rgb || (*hashed)[i].count != listed[i].count) break;
    }
    return listed;
  };

  // A fade with noise sprinkled in, over many chunks, in one of the reordered byte orders.
  Bytes rgb = fade(large_image * 2);
  const Bytes sprinkle = noise(5000, 9);
  for (std::size_t i = 0; i < sprinkle.size(); ++i) rgb[i * 97 % rgb.size()] = sprinkle[i];
  PixelRows pixels{rgb.data(), 2, large_image, rgb.size() / 2, ColorOrder{2, 0, 1}};
  const quant::ColourList listed = table_list(pixels);
  EXPECT_FALSE(quant::count_colours_hashed(pixels, 100, pool));
  EXPECT_FALSE(quant::looks_like_noise(pixels));

  // Colours that all have red 0, so one slice of the merge holds them all; every third pixel
  // one colour and every third another that takes the same slot of the recent-colour table,
  // so they keep pushing each other out; the rest spread over all workers.
  const std::uint32_t first = 0x00CDEF;
  std::uint32_t rival = 1;
  while (rival == first || quant::colour_hash(rival, 12) != quant::colour_hash(first, 12)) ++rival;
  ASSERT_LT(rival, 0x10000u);
  Bytes same_red(3 * large_image * 2);
  std::mt19937 rng(11);
  for (std::size_t p = 0; p < same_red.size() / 3; ++p) {
    const std::uint32_t c = p % 3 == 0 ? first : p % 3 == 1 ? rival : rng() & 0xFFFF;
    same_red[3 * p + 1] = static_cast<std::uint8_t>(c >> 8);
    same_red[3 * p + 2] = static_cast<std::uint8_t>(c);
  }
  const quant::ColourList one_slice =
      table_list(PixelRows{same_red.data(), 4, same_red.size() / 12, same_red.size() / 4});
  EXPECT_GT(one_slice.size(), 60000u);

  const Bytes loud = noise(large_image, 4);
  EXPECT_TRUE(quant::looks_like_noise(one_row(loud)));

  // The index finds each colour's byte.
  std::vector<std::uint8_t> values(listed.size());
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(i * 7);
  const quant::ColourIndex index(listed.all(), values.data());
  for (std::size_t i = 0; i < listed.size(); ++i) ASSERT_EQ(index[listed[i].rgb], values[i]) << i;
}

TEST(ColourMap, GivesTheSameIndicesPartByPartAsWhole) {
  const Bytes images[] = {fade(large_image * 2), noise(large_image, 3), fade(5000)};
  for (const Bytes& rgb : images) {
    const std::size_t rows = 10;
    const PixelRows pixels{rgb.data(), rows, rgb.size() / 3 / rows, rgb.size() / rows};
    WorkerPool pool(4);
    const QuantizedImage whole = quant::quantize_with(pixels, 256, pool);
    const ColourMap map = quantize_to_map(pixels, 256, pool);
    EXPECT_EQ(Bytes(map.palette().begin(), map.palette().begin() + 3 * map.entries()),
              whole.palette_rgb);
    Bytes parts(whole.indices.size(), 0xEE);
    // The entries noted as used, part by part, are those the indices take.
    UsedEntries used{};
    for (std::size_t r = 0; r < rows; r += 3) {
      const std::size_t n = std::min<std::size_t>(3, rows - r);
      map.remap(pixels.part(r, n), r, parts.data() + r * pixels.row_pixels, pool, &used);
    }
    EXPECT_EQ(parts, whole.indices);
    UsedEntries taken{};
    for (const std::uint8_t i : whole.indices) taken[i] = true;
    EXPECT_EQ(used, taken);
  }
}

TEST(ColourMap, AnImageWalkedPartByPartGivesWhatTheWholeImageGives) {
  // Few colours whose later ones first appear in later parts, a small image, a show, noise.
  Bytes few(3 * large_image * 2, 0);
  for (std::size_t p = 0; p < few.size() / 3; ++p) {
    few[3 * p] = static_cast<std::uint8_t>(p * 200 / (few.size() / 3));
  }
  const Bytes images[] = {few, fade(5000), fade(large_image * 2), noise(large_image, 3)};
  for (const Bytes& rgb : images) {
    const std::size_t rows = 10;
    const PixelRows pixels{rgb.data(), rows, rgb.size() / 3 / rows, rgb.size() / rows, true};
    WorkerPool pool(4);
    const ColourMap whole = quantize_to_map(pixels, 256, pool);
    int walks = 0;
    const PixelParts parts{rows, pixels.row_pixels, [&](const auto& visit) {
                             ++walks;
                             for (std::size_t r = 0; r < rows; r += 3) {
                               if (!visit(pixels.part(r, std::min<std::size_t>(3, rows - r)), r))
                                 return;
                             }
                           }};
    const ColourMap map = quantize_to_map(parts, 256, pool);
    EXPECT_EQ(map.palette(), whole.palette());
    EXPECT_GE(walks, 1);
    Bytes a(pixels.pixel_count()), b(pixels.pixel_count());
    whole.remap(pixels, 0, a.data(), pool);
    map.remap(pixels, 0, b.data(), pool);
    EXPECT_EQ(a, b);
  }
}

TEST(NearestColour, MatchesTheFullScanIncludingTies) {
  std::mt19937 rng(11);
  auto random_palette = [&](std::size_t n, int spread, int base) {
    Bytes p(3 * n);
    for (auto& v : p) v = static_cast<std::uint8_t>(base + static_cast<int>(rng() % spread));
    return p;
  };
  Bytes duplicates = random_palette(64, 256, 0);
  duplicates.insert(duplicates.end(), duplicates.begin(), duplicates.end());
  const Bytes palettes[] = {random_palette(1, 256, 0), random_palette(2, 256, 0), duplicates,
                            random_palette(256, 12, 120), random_palette(256, 256, 0)};
  std::vector<std::uint64_t> few_cells(quant::NearestColour::cells / 64, 0);
  for (std::uint32_t c = 0; c < quant::NearestColour::cells; c += 37)
    few_cells[c / 64] |= 1ull << (c % 64);
  for (const Bytes& palette : palettes) {
    for (const bool masked : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << palette.size() / 3 << " entries" << (masked ? ", few cells" : ""));
      const quant::NearestColour nearest(palette,
                                         masked ? few_cells : std::vector<std::uint64_t>{});
      for (int k = 0; k < 20000; ++k) {
        const std::uint32_t rgb = rng() & 0xFFFFFF;
        const Rgb colour{int(rgb >> 16), int(rgb >> 8 & 255), int(rgb & 255)};
        std::uint32_t best = 0;
        int best_distance = 1 << 30;
        for (std::uint32_t e = 0; e < palette.size() / 3; ++e) {
          const int d =
              distance(colour, Rgb{palette[3 * e], palette[3 * e + 1], palette[3 * e + 2]});
          if (d < best_distance) best = e, best_distance = d;
        }
        const quant::NearestColour::Match m = nearest.find(rgb);
        ASSERT_EQ(m.index, best) << "colour " << rgb;
        ASSERT_EQ(m.distance, static_cast<std::uint32_t>(best_distance)) << "colour " << rgb;
      }
    }
  }
}

}  // namespace
}  // namespace fseq2ws2
