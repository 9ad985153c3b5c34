// WS2 files read back and checked, their current draw, and the preview picture drawn from them.
#include "fseq2ws2/formats/ws2_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>

#include "failing_sink.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/palette.h"
#include "fseq2ws2/base/worker_pool.h"
#include "fseq2ws2/formats/ws2_encoder.h"
#include "fseq2ws2/formats/ws2_power.h"
#include "fseq2ws2/formats/ws2_preview.h"
#include "fseq_builder.h"

namespace fseq2ws2::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

Bytes ws2_bytes(std::uint32_t leds, std::uint32_t frames, const Palette& pal,
                const Bytes& indices) {
  MemorySink sink;
  encode_ws2(sink, leds, frames, pal, indices);
  return sink.bytes();
}

// Entry 0 black, 1 white, 2 red, 3 (51, 102, 153): channel sums 0, 765, 255 and 306.
Palette four_colours() {
  Palette p{};
  const std::uint8_t rgb[] = {0, 0, 0, 255, 255, 255, 255, 0, 0, 51, 102, 153};
  std::copy(std::begin(rgb), std::end(rgb), p.begin());
  return p;
}

TEST(Ws2Reader, AWholeFileGivesItsCountsPaletteFramesAndColoursUsed) {
  const Bytes indices = {1, 0, 0, 0, 2, 2, 3, 0, 0, 0, 0, 3};
  const Bytes file = ws2_bytes(4, 3, four_colours(), indices);
  const Ws2View v = parse_ws2(file);
  EXPECT_EQ(v.led_count, 4u);
  EXPECT_EQ(v.frame_count, 3u);
  EXPECT_EQ(v.palette[3], 255);
  EXPECT_EQ(v.palette[11], 153);
  EXPECT_EQ(Bytes(v.frame(1).begin(), v.frame(1).end()), (Bytes{2, 2, 3, 0}));
  const UsedColours used = used_colours(v.indices);
  EXPECT_EQ(used.count, 4);
  EXPECT_TRUE(used.used[3]);
  EXPECT_FALSE(used.used[4]);
}

TEST(Ws2Reader, ADamagedFileIsRefusedWithWhatIsWrong) {
  const Bytes good = ws2_bytes(10, 5, four_colours(), Bytes(50, 1));  // 780 + 50 = 830 bytes
  Bytes other_magic = good;
  other_magic[2] = 'X';
  Bytes longer = good;
  longer.push_back(0);
  const struct {
    const char* what;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"three bytes", Bytes(good.begin(), good.begin() + 3),
       "не файл WS2: в нём 3 байта, даже подписи «WS2» нет"},
      {"another magic", other_magic, "не файл WS2: он начинается не с подписи «WS2»"},
      {"palette cut", Bytes(good.begin(), good.begin() + 779),
       "файл WS2 обрезан: в нём 779 байт, а заголовок с палитрой занимает 780 байт"},
      {"one byte short", Bytes(good.begin(), good.end() - 1),
       "файл WS2 обрезан: по заголовку 10 LED × 5 кадров в нём должно быть 830 байт, а их 829 "
       "(на 1 байт меньше)"},
      {"one byte more", longer,
       "файл WS2 повреждён: по заголовку 10 LED × 5 кадров в нём должно быть 830 байт, а их 831 "
       "(на 1 байт больше)"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT([&] { parse_ws2(c.bytes); }, ThrowsMessage<Error>(HasSubstr(c.message))) << c.what;
  }
}

TEST(Ws2Reader, AFileOnDiskIsNamedInItsError) {
  TempDir dir;
  const std::string path = dir.file("show_ws2.bin");
  Bytes cut = ws2_bytes(10, 5, four_colours(), Bytes(50, 1));
  cut.pop_back();
  write_file(path, cut);
  EXPECT_THAT([&] { Ws2Reader{path}; },
              ThrowsMessage<Error>(HasSubstr("«" + path + "»: файл WS2 обрезан")));
  write_file(path, ws2_bytes(10, 5, four_colours(), Bytes(50, 1)));
  EXPECT_EQ(Ws2Reader(path).view().frame_count, 5u);
}

// Frame 0: one white LED, 765 / 255 x 20 = 60 mA. Frame 1: red, red, (51, 102, 153):
// (255 + 255 + 306) / 255 x 20 = 64 mA. Frame 2: (51, 102, 153) alone: 24 mA.
TEST(Ws2Power, PeakFrameAndAverageOfAKnownShow) {
  const Palette pal = four_colours();
  const Bytes indices = {1, 0, 0, 0, 2, 2, 3, 0, 0, 0, 0, 3};
  const PowerFigures f = show_power(pal, 4, indices);
  EXPECT_EQ(f.frames, 3u);
  EXPECT_DOUBLE_EQ(f.peak_ma, 64.0);
  EXPECT_EQ(f.peak_frame, 1u);
  EXPECT_DOUBLE_EQ(f.average_ma, (60.0 + 64.0 + 24.0) / 3);
  EXPECT_DOUBLE_EQ(frame_current_ma(pal, ByteView(indices).subspan(0, 4)), 60.0);
  EXPECT_DOUBLE_EQ(frame_current_ma(pal, ByteView(indices).subspan(8, 4), 10.0), 12.0);

  // Frames handed over one at a time give the same figures.
  CurrentMeter meter(pal, 4);
  for (std::size_t at = 0; at < indices.size(); at += 4)
    meter.add_frames(ByteView(indices).subspan(at, 4));
  EXPECT_DOUBLE_EQ(meter.figures().peak_ma, 64.0);
  EXPECT_DOUBLE_EQ(meter.figures().average_ma, f.average_ma);
  WorkerPool pool(3);
  CurrentMeter on_pool(pal, 4);
  on_pool.add_frames(indices, &pool);
  EXPECT_DOUBLE_EQ(on_pool.figures().peak_ma, 64.0);
  EXPECT_EQ(on_pool.figures().peak_frame, 1u);
  EXPECT_DOUBLE_EQ(on_pool.figures().average_ma, f.average_ma);

  // Of two equal frames the first is the peak; no frames, no current.
  EXPECT_EQ(show_power(pal, 2, Bytes{1, 0, 0, 1}).peak_frame, 0u);
  EXPECT_EQ(show_power(pal, 4, Bytes{}).frames, 0u);
  EXPECT_EQ(show_power(pal, 4, Bytes{}).peak_ma, 0.0);
}

// One white LED draws 60 mA; capped at 30 mA the factor is 0.5 and every channel 255 becomes
// 127: 381 / 255 x 20 = 29.88 mA, under the cap. The red entry becomes (127, 0, 0); black stays.
TEST(Ws2Power, ACapScalesThePaletteUnderItAndLeavesBlackBlack) {
  Palette pal = four_colours();
  const Bytes indices = {1, 0};
  const PowerFigures before = show_power(pal, 2, indices);
  EXPECT_DOUBLE_EQ(cap_palette(pal, before, 30.0), 0.5);
  EXPECT_EQ(Bytes(pal.begin(), pal.begin() + 9), (Bytes{0, 0, 0, 127, 127, 127, 127, 0, 0}));
  EXPECT_NEAR(show_power(pal, 2, indices).peak_ma, 29.88, 0.005);
  EXPECT_LE(show_power(pal, 2, indices).peak_ma, 30.0);
  // A show already under its cap is left alone.
  const Palette kept = pal;
  EXPECT_EQ(cap_palette(pal, show_power(pal, 2, indices), 30.0), 1.0);
  EXPECT_EQ(pal, kept);
}

TEST(Ws2Power, CurrentsAndTimesInWords) {
  EXPECT_EQ(power_line(show_power(four_colours(), 4, Bytes{1, 0, 0, 0, 2, 2, 3, 0}), 40, 20),
            "⚡ Пиковый ток: 64 мА в кадре 1 (0:00.040); средний: 62 мА (20 мА на канал при 255)");
  EXPECT_EQ(current_text(64.0), "64 мА");
  EXPECT_EQ(current_text(999.4), "999 мА");
  EXPECT_EQ(current_text(999.5), "1,00 А");
  EXPECT_EQ(current_text(12345.678), "12,35 А");
  EXPECT_EQ(show_time_text(30850), "0:30.850");
  EXPECT_EQ(show_time_text(3723004), "1:02:03.004");
}

struct Picture {
  std::uint32_t width = 0, height = 0;
  Bytes rgb;
  std::array<std::uint8_t, 3> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Picture decode_png(const Bytes& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  kit_check(png_image_begin_read_from_memory(&image, png.data(), png.size()) != 0, "PNG header");
  image.format = PNG_FORMAT_RGB;
  Picture p{image.width, image.height, Bytes(PNG_IMAGE_SIZE(image))};
  kit_check(png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr) != 0, "PNG data");
  return p;
}

// Entry i is (i, 255 - i, i / 2); LED l of frame f shows entry (f + l) mod 256.
Palette ramp() {
  Palette p{};
  for (int i = 0; i < 256; ++i) {
    p[3 * i] = static_cast<std::uint8_t>(i);
    p[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    p[3 * i + 2] = static_cast<std::uint8_t>(i / 2);
  }
  return p;
}
Bytes ramp_indices(std::uint32_t leds, std::uint32_t frames) {
  Bytes b(std::size_t{leds} * frames);
  for (std::uint32_t f = 0; f < frames; ++f)
    for (std::uint32_t l = 0; l < leds; ++l) b[f * leds + l] = static_cast<std::uint8_t>(f + l);
  return b;
}
std::array<std::uint8_t, 3> entry(std::uint32_t i) {
  i %= 256;
  return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
          static_cast<std::uint8_t>(i / 2)};
}

using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb band_grey{0x26, 0x26, 0x26}, ink_grey{0xd8, 0xd8, 0xd8}, edge_grey{0x70, 0x70, 0x70};

// The colour of the first `entries` of `pal` nearest to `rgb` (squared distance, the first of
// equals): what a band is drawn in when the frames leave no entry free for its own colour.
Rgb nearest_colour(const std::array<std::uint8_t, 768>& pal, int entries, Rgb rgb) {
  Rgb best{};
  int best_distance = INT_MAX;
  for (int i = 0; i < entries; ++i) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d += (pal[3 * i + c] - rgb[c]) * (pal[3 * i + c] - rgb[c]);
    if (d < best_distance) best_distance = d, best = {pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]};
  }
  return best;
}

// 4500 frames of 25 ms (1:52.5) into at most 2000 rows: every third frame, 1500 rows of 75 ms
// each. Ticks at least 30 rows (2.25 s) apart: every 5 s, the one at 0:05 on row 67, the first
// row at or after 5000 ms (frame 201). The rows use every entry of the ramp, which has no grey:
// the ticks are drawn in the entry nearest to their grey.
TEST(Ws2Preview, ALongShowIsDownSampledWithATimeScale) {
  const Bytes file = ws2_bytes(3, 4500, ramp(), ramp_indices(3, 4500));
  const Ws2View v = parse_ws2(file);
  const PreviewShape shape = preview_shape(v);
  EXPECT_EQ(shape.frames_per_row, 3u);
  EXPECT_EQ(shape.rows, 1500u);
  EXPECT_EQ(shape.time_tick_ms, 5000u);
  EXPECT_EQ(preview_row_at(shape, 5000, 25), shape.top + 67);

  MemorySink sink;
  encode_preview_png(sink, v);
  const Picture p = decode_png(sink.bytes());
  ASSERT_EQ(p.width, shape.left + 3);
  ASSERT_EQ(p.height, shape.top + 1500);
  for (const std::uint32_t r : {0u, 1u, 67u, 1499u})
    for (std::uint32_t l = 0; l < 3; ++l)
      EXPECT_EQ(p.at(shape.left + l, shape.top + r), entry(3 * r + l)) << r << " " << l;
  // The tick at 0:05 stands in the band beside its row, and not beside the row above.
  const std::array<std::uint8_t, 3> tick = p.at(shape.left - 2, shape.top + 67);
  EXPECT_EQ(tick, nearest_colour(ramp(), 256, ink_grey));
  EXPECT_NE(p.at(shape.left - 2, shape.top + 66), tick);
  EXPECT_NE(p.at(shape.left - 2, shape.top + 68), tick);
}

TEST(Ws2Preview, AShortShowHasOneRowPerFrameAndTheFileGoesBesideTheWs2) {
  TempDir dir;
  const std::string ws2 = dir.file("show.final_c2.bin");
  write_file(ws2, ws2_bytes(300, 40, ramp(), ramp_indices(300, 40)));
  const std::string png = preview_path(ws2);
  EXPECT_EQ(png, dir.file("show.final_c2_preview.png"));
  write_preview(ws2, png, {.step_ms = 50});
  const Picture p = decode_png(read_file(png));
  const PreviewShape shape = preview_shape(Ws2Reader(ws2).view(), {.step_ms = 50});
  ASSERT_EQ(p.height, shape.top + 40);
  EXPECT_EQ(p.width, shape.left + 300);
  EXPECT_EQ(p.at(shape.left + 299, shape.top + 39), entry(39 + 299));
  // LED 100 and 200 have their ticks on the LED scale: 50 apart for labels up to "299" (in the
  // ramp's entry nearest to their grey, as the frames use every entry).
  EXPECT_EQ(shape.led_tick, 50u);
  EXPECT_EQ(p.at(shape.left + 100, shape.top - 2), nearest_colour(ramp(), 256, ink_grey));
  EXPECT_NE(p.at(shape.left + 101, shape.top - 2), p.at(shape.left + 100, shape.top - 2));
}

// IDAT chunks of a PNG file (a picture in several pieces has several).
int idat_chunks(const Bytes& png) {
  int n = 0;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    n += std::equal(&png[at + 4], &png[at + 8], "IDAT");
    at += 12 + std::size_t{length};
  }
  return n;
}

// 1000 LEDs, 1800 frames into 600 rows (every third frame), so that the picture (some 650 KB of
// indices) is deflated in several pieces. Drawn frame 3r gives LED l entry (7r + l) mod `used`;
// the frames between use only the top six entries, which the picture does not show. With six
// entries left free the bands are in their own greys; with one, the background is, and ink and
// edge take the nearest colour among the entries used; with none, all three do. The bands are
// laid out alike in all three, so the first tells which pixel is which.
TEST(Ws2Preview, TheBandsTakeFreeEntriesOrTheNearestColoursAndTheRowsAreTheFramesOwn) {
  const std::uint32_t leds = 1000, frames = 1800;
  const PreviewOptions options{.step_ms = 25, .max_rows = 600};
  struct Case {
    int used;
    Rgb band, ink, edge;
  };
  const std::array<std::uint8_t, 768> pal = ramp();
  const Case cases[] = {
      {250, band_grey, ink_grey, edge_grey},
      {255, band_grey, nearest_colour(pal, 255, ink_grey), nearest_colour(pal, 255, edge_grey)},
      {256, nearest_colour(pal, 256, band_grey), nearest_colour(pal, 256, ink_grey),
       nearest_colour(pal, 256, edge_grey)},
  };
  Picture reference;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.used);
    Bytes indices(std::size_t{leds} * frames);
    for (std::uint32_t f = 0; f < frames; ++f)
      for (std::uint32_t l = 0; l < leds; ++l)
        indices[std::size_t{f} * leds + l] =
            static_cast<std::uint8_t>(f % 3 == 0 ? (7 * (f / 3) + l) % c.used : 250 + (f + l) % 6);
    const Bytes file = ws2_bytes(leds, frames, pal, indices);
    const Ws2View v = parse_ws2(file);
    const PreviewShape shape = preview_shape(v, options);
    ASSERT_EQ(shape.rows, 600u);
    // Deflated on four workers and on one, the file is the same.
    MemorySink sink, on_one;
    WorkerPool four(4), one(1);
    encode_preview_png(sink, v, options, &four);
    encode_preview_png(on_one, v, options, &one);
    EXPECT_EQ(sink.bytes(), on_one.bytes());
    EXPECT_GT(idat_chunks(sink.bytes()), 2);
    const Picture p = decode_png(sink.bytes());
    ASSERT_EQ(p.width, shape.width);
    ASSERT_EQ(p.height, shape.height);
    if (reference.rgb.empty()) reference = p;

    int wrong = 0, ink_pixels = 0, edge_pixels = 0;
    for (std::uint32_t y = 0; y < p.height; ++y) {
      for (std::uint32_t x = 0; x < p.width; ++x) {
        Rgb want{};
        if (y >= shape.top && x >= shape.left) {
          want = entry((7 * (y - shape.top) + (x - shape.left)) % c.used);
        } else {
          const Rgb drawn = reference.at(x, y);
          if (drawn == band_grey) {
            want = c.band;
          } else if (drawn == ink_grey) {
            want = c.ink, ++ink_pixels;
          } else {
            ASSERT_EQ(drawn, edge_grey) << x << " " << y;
            want = c.edge, ++edge_pixels;
          }
        }
        wrong += p.at(x, y) != want;
      }
    }
    EXPECT_EQ(wrong, 0);
    // The edge runs along both bands, and the scales have labels.
    EXPECT_EQ(edge_pixels, shape.width - shape.left + 1 + shape.height - shape.top);
    EXPECT_GT(ink_pixels, 100);
  }
}

TEST(Ws2Preview, NothingToDrawOrASinkThatFailsIsAnErrorAndLeavesNoFile) {
  TempDir dir;
  const std::string png = dir.file("x_preview.png");
  for (const auto& [leds, frames] : {std::pair{0u, 5u}, std::pair{5u, 0u}}) {
    const Bytes file = ws2_bytes(leds, frames, ramp(), Bytes(std::size_t{leds} * frames));
    EXPECT_THAT([&] { write_preview(parse_ws2(file), png); },
                ThrowsMessage<Error>(HasSubstr("превью не из чего строить")));
  }
  EXPECT_FALSE(std::filesystem::exists(png));
  const Bytes file = ws2_bytes(50, 50, ramp(), ramp_indices(50, 50));
  FailingSink sink(100);
  EXPECT_THAT([&] { encode_preview_png(sink, parse_ws2(file)); },
              ThrowsMessage<Error>(HasSubstr("no room after 100 bytes")));
  EXPECT_EQ(sink.taken().size(), 100u);
}

}  // namespace
}  // namespace fseq2ws2::testing
