// Controller segments, the two palette builders and the output file naming.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/conversion/segments.h"
#include "fseq_builder.h"
#include "grb_frames.h"
#include "output_stage.h"
#include "palette.h"

namespace fseq2ws2::testing {
namespace {

using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Flattens the segments into plain start/end pairs, which compare and print without any help from
// Segment. Both ends are inclusive: a first segment of 300 LEDs comes out as {0, 299}.
std::vector<std::pair<std::int64_t, std::int64_t>> pairs(const std::vector<Segment>& s) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const auto& x : s) out.emplace_back(x.start_led, x.end_led);
  return out;
}

// Each size starts where the one before it ended, and the sizes are not sorted: "3,5,2" gives 0 to
// 2, 3 to 7 and 8 to 9. Blank text means one segment over the whole strip, while empty items
// between or after commas are skipped. A size of 0 is kept as a segment whose end lies one before
// its start, {0, -1}, and the next one still starts at 0. A leading plus or leading zeros are
// accepted.
TEST(Segments, SplitsTheStripInTheOrderTyped) {
  using P = std::vector<std::pair<std::int64_t, std::int64_t>>;
  const struct {
    const char* text;
    std::int64_t leds;
    P expected;
  } cases[] = {
      {.text = "", .leds = 629, .expected = {{0, 628}}},
      {.text = "  \t ", .leds = 629, .expected = {{0, 628}}},
      {.text = "629", .leds = 629, .expected = {{0, 628}}},
      {.text = " 300 , 329 ", .leds = 629, .expected = {{0, 299}, {300, 628}}},
      {.text = "300,,329,", .leds = 629, .expected = {{0, 299}, {300, 628}}},
      {.text = "3,5,2", .leds = 10, .expected = {{0, 2}, {3, 7}, {8, 9}}},
      {.text = "0,629", .leds = 629, .expected = {{0, -1}, {0, 628}}},
      {.text = "+3,007", .leds = 10, .expected = {{0, 2}, {3, 9}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pairs(parse_segments(c.text, c.leds)), c.expected) << c.text;
}

// The cases also fix which reason wins. "700,-71" adds up to 629, so only the negative size can
// refuse it, whereas the last case has a negative size too but is refused for its sum, -1. The two
// 23-digit numbers differ by exactly 629, yet values outside the 64-bit range are still reported
// as too large instead of being cancelled against each other.
TEST(Segments, RefusesWithThePrefixAndAReason) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {.text = "560,1000,320",
       .message = "Ошибка парсинга сегментов: Сумма сегментов (1880) ≠ общему числу диодов (629)"},
      {.text = ",,,",
       .message = "Ошибка парсинга сегментов: Сумма сегментов (0) ≠ общему числу диодов (629)"},
      {.text = "300,32.9", .message = "Ошибка парсинга сегментов: «32.9» не является целым числом"},
      {.text = "300 329",
       .message = "Ошибка парсинга сегментов: «300 329» не является целым числом"},
      {.text = "abc,629", .message = "Ошибка парсинга сегментов: «abc» не является целым числом"},
      {.text = "700,-71",
       .message = "Ошибка парсинга сегментов: размер сегмента 2 отрицательный (-71)"},
      {.text = "99999999999999999999999,1",
       .message = "Ошибка парсинга сегментов: Сумма сегментов (слишком велика: выходит за пределы "
                  "±9223372036854775807) ≠ общему числу диодов (629)"},
      {.text = "99999999999999999999999,-99999999999999999999370",
       .message = "Ошибка парсинга сегментов: Сумма сегментов (слишком велика: выходит за пределы "
                  "±9223372036854775807) ≠ общему числу диодов (629)"},
      {.text = "9223372036854775807,-9223372036854775808",
       .message = "Ошибка парсинга сегментов: Сумма сегментов (-1) ≠ общему числу диодов (629)"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT([&] { parse_segments(c.text, 629); }, ThrowsMessage<Error>(StrEq(c.message)))
        << c.text;
  }
}

// Each inner vector is one frame in GRB byte order and may hold at most leds * 3 bytes, because
// the copy does not check the room left in the row.
GrbFrames frames_of(std::size_t leds, const std::vector<Bytes>& frames) {
  GrbFrames g(leds, frames.size());
  for (std::size_t f = 0; f < frames.size(); ++f)
    std::copy(frames[f].begin(), frames[f].end(), g.frame(f).begin());
  return g;
}

// The view is built on g.data(), so g has to outlive it. The rows stay full strip width, and
// first_led and leds pick the part of each row that belongs to the segment.
SegmentView cut(const GrbFrames& g, std::size_t first_led, std::size_t leds) {
  return {PixelRows{g.data(), g.frame_count(), g.num_leds(), g.frame_bytes(), ColorOrder{}},
          first_led, leds};
}

// Every index of the segment, as the output stage writes them.
Bytes all_indices(const PaletteResult& p, const SegmentView& v) {
  // One byte per LED and frame, laid out frame after frame: LED l of frame f is at f * led_count +
  // l, which the tests below rely on.
  Bytes out(v.frame_count() * v.led_count);
  WorkerPool pool(2);
  p.indices_of(v, 0, v.frame_count(), out.data(), pool);
  return out;
}

TEST(FallbackPalette, FirstComeColoursThenIndex255) {
  // One colour: entry 0, rest black, all indices 0. GRB (10, 20, 30) is RGB (20, 10, 30).
  GrbFrames one = frames_of(2, {{10, 20, 30, 10, 20, 30}, {10, 20, 30, 10, 20, 30}});
  PaletteResult p = build_palette_fallback(cut(one, 0, 2));
  EXPECT_EQ(p.unique_colors, 1);
  EXPECT_EQ(p.palette_rgb[0], 20);
  EXPECT_EQ(p.palette_rgb[1], 10);
  EXPECT_EQ(p.palette_rgb[2], 30);
  EXPECT_TRUE(
      std::all_of(p.palette_rgb.begin() + 3, p.palette_rgb.end(), [](auto b) { return b == 0; }));
  // Two frames of two LEDs make four indices.
  EXPECT_EQ(all_indices(p, cut(one, 0, 2)), Bytes(4, 0));

  // 300 distinct colours over 3 frames of 100 LEDs: colours 257..300 all take index 255.
  std::vector<Bytes> frames(3, Bytes(300));
  for (int i = 0; i < 300; ++i) {
    Bytes& fr = frames[i / 100];
    // Number i is spread over two bytes, since one byte would wrap at 256. Colour 256 is (0, 1, 7)
    // and stays distinct from colour 0, which is (0, 0, 7).
    fr[(i % 100) * 3] = static_cast<std::uint8_t>(i);
    fr[(i % 100) * 3 + 1] = static_cast<std::uint8_t>(i >> 8);
    fr[(i % 100) * 3 + 2] = 7;
  }
  GrbFrames many = frames_of(100, frames);
  p = build_palette_fallback(cut(many, 0, 100));
  // The count stops at the palette's size and does not report the 300 colours present.
  EXPECT_EQ(p.unique_colors, 256);
  const Bytes indices = all_indices(p, cut(many, 0, 100));
  // Colours 0 to 255 get their own entry in order of appearance; 256 to 299 share entry 255 with
  // the colour that really owns it.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(indices[i], std::min(i, 255)) << i;
  EXPECT_EQ(p.palette_rgb[3 * 255], 0);        // red of colour 255 = its byte 1
  EXPECT_EQ(p.palette_rgb[3 * 255 + 1], 255);  // green = byte 0

  // A segment view reads only its own LEDs.
  p = build_palette_fallback(cut(many, 98, 2));
  // LEDs 98 and 99 over three frames are colours 98, 99, 198, 199, 298 and 299, numbered afresh
  // from 0. The first entry's green is therefore 98.
  EXPECT_EQ(all_indices(p, cut(many, 98, 2)), (Bytes{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(p.palette_rgb[1], 98);
}

// A refusal leaves palette empty and puts the reason in refusal; a success leaves refusal empty.
// With too few colours the exact palette is still handed back in its own field.
TEST(SmartPalette, RefusesEmptyOrFewColouredAnimationsAndQuantisesTheRest) {
  WorkerPool pool(3);
  GrbFrames none(5, 0);
  const SmartPalette empty = build_smart_palette(cut(none, 0, 5), pool);
  EXPECT_FALSE(empty.palette);
  EXPECT_EQ(empty.refusal, "Нет данных для построения палитры");
  GrbFrames few = frames_of(2, {{1, 2, 3, 4, 5, 6}});
  const SmartPalette two = build_smart_palette(cut(few, 0, 2), pool);
  EXPECT_FALSE(two.palette);
  EXPECT_THAT(two.refusal, StartsWith("в анимации всего 2 цветов"));
  // The exact palette is the first-come one.
  ASSERT_TRUE(two.exact);
  const PaletteResult first_come = build_palette_fallback(cut(few, 0, 2));
  EXPECT_EQ(two.exact->palette_rgb, first_come.palette_rgb);
  EXPECT_EQ(two.exact->unique_colors, first_come.unique_colors);
  EXPECT_EQ(all_indices(*two.exact, cut(few, 0, 2)), all_indices(first_come, cut(few, 0, 2)));

  // 4096 distinct colours: 256 entries, every pixel near its colour.
  std::vector<Bytes> frames(16, Bytes(256 * 3));
  for (int f = 0; f < 16; ++f)
    for (int l = 0; l < 256; ++l) {
      // Green takes 16 levels from 0 to 240, red all 256 values and blue stays at 100, so 16 * 256
      // = 4096 colours must share 256 entries, 16 to an entry on average.
      frames[f][l * 3] = static_cast<std::uint8_t>(f * 16);
      frames[f][l * 3 + 1] = static_cast<std::uint8_t>(l);
      frames[f][l * 3 + 2] = 100;
    }
  GrbFrames ramp = frames_of(256, frames);
  const SmartPalette smart = build_smart_palette(cut(ramp, 0, 256), pool);
  ASSERT_TRUE(smart.palette);
  EXPECT_EQ(smart.refusal, "");
  const PaletteResult& p = *smart.palette;
  const Bytes indices = all_indices(p, cut(ramp, 0, 256));
  bool used[256] = {};
  for (const std::uint8_t i : indices) used[i] = true;
  // Closeness alone would not show how much of the palette is in use, so more than 200 entries
  // must be referenced by some pixel.
  EXPECT_GT(std::count(std::begin(used), std::end(used), true), 200);
  for (int f = 0; f < 16; ++f)
    for (int l = 0; l < 256; ++l) {
      const int i = indices[f * 256 + l];
      // Green levels lie 16 apart, so an entry midway between two neighbours is 8 off each and
      // passes. An entry shared by three levels would be at least 16 off one of them and fail.
      EXPECT_NEAR(p.palette_rgb[3 * i], l, 12);           // red from GRB byte 1
      EXPECT_NEAR(p.palette_rgb[3 * i + 1], f * 16, 12);  // green from GRB byte 0
    }
}

// Only the part after the last dot goes, so "show.final.fseq" keeps "show.final". A leading dot
// starts a name, not an extension, and a path without a directory gives an empty output_dir.
TEST(OutputNaming, LosesOnlyTheLastExtension) {
  const struct {
    const char* path;
    const char* base;
    const char* dir;
  } cases[] = {
      {.path = "show.fseq", .base = "show", .dir = ""},
      {.path = "/home/u/show.final.fseq", .base = "show.final", .dir = "/home/u"},
      {.path = "dir/.hidden", .base = ".hidden", .dir = "dir"},
      {.path = "noext", .base = "noext", .dir = ""},
  };
  for (const auto& c : cases) {
    const OutputNaming n = output_naming(c.path);
    EXPECT_EQ(n.base_name, c.base) << c.path;
    EXPECT_EQ(n.output_dir, c.dir) << c.path;
  }
}

}  // namespace
}  // namespace fseq2ws2::testing
