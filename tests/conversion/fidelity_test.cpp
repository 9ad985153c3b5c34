// How closely a palette and its indices give back the source colours.
#include "fidelity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/palette.h"
#include "fseq2ws2/formats/ws2_power.h"
#include "fseq_builder.h"

namespace fseq2ws2::testing {
namespace {

// Two LEDs, two frames: (10, 20, 30), black; then (100, 100, 100), white. The palette gives
// back all but the grey, which becomes (104, 100, 97): 4² + 0² + 3² = 25.
// Over 4 pixels x 3 channels: MSE 25 / 12, PSNR 10 log10(65025 x 12 / 25) = 44.943 dB.
// Frame 1 alone, 2 pixels: MSE 25 / 6, 10 log10(65025 x 6 / 25) = 41.933 dB.
Palette near_palette() {
  Palette p{};
  const std::uint8_t rgb[] = {10, 20, 30, 0, 0, 0, 104, 100, 97, 255, 255, 255};
  std::copy(std::begin(rgb), std::end(rgb), p.begin());
  return p;
}
const Bytes rgb_frames = {10, 20, 30, 0, 0, 0, 100, 100, 100, 255, 255, 255};
const Bytes indices = {0, 1, 2, 3};

PixelRows rows_of(const Bytes& frames, std::size_t leds) {
  return {.first = frames.data(),
          .rows = frames.size() / 3 / leds,
          .row_pixels = leds,
          .row_stride = leds * 3};
}

TEST(Fidelity, KnownPsnrOverAllPixelsAndTheWorstFrame) {
  const Palette palette = near_palette();
  const Fidelity f = colour_fidelity(rows_of(rgb_frames, 2), indices, palette);
  EXPECT_FALSE(f.exact);
  EXPECT_NEAR(f.psnr_db, 10 * std::log10(65025.0 * 12 / 25), 1e-9);
  EXPECT_NEAR(f.psnr_db, 44.943, 0.001);
  EXPECT_NEAR(f.worst_psnr_db, 41.933, 0.001);
  EXPECT_EQ(f.worst_frame, 1u);
  EXPECT_EQ(f.frames, 2u);
  EXPECT_EQ(fidelity_line(f, 25),
            "🎯 Точность цветов: PSNR 44,9 дБ, худший кадр 1 (0:00.025) — 41,9 дБ");

  // Frame by frame, as the output stage hands its parts over, the figures are the same.
  FidelityMeter meter(palette);
  const PixelRows whole = rows_of(rgb_frames, 2);
  meter.add(whole.part(0, 1), indices.data());
  meter.add(whole.part(1, 1), indices.data() + 2);
  EXPECT_DOUBLE_EQ(meter.result().psnr_db, f.psnr_db);
  EXPECT_EQ(meter.result().worst_frame, 1u);
  // And on workers.
  WorkerPool pool(3);
  FidelityMeter on_pool(palette);
  on_pool.add(whole, indices.data(), &pool);
  EXPECT_DOUBLE_EQ(on_pool.result().worst_psnr_db, f.worst_psnr_db);
  EXPECT_DOUBLE_EQ(on_pool.result().psnr_db, f.psnr_db);
}

TEST(Fidelity, ChannelSumsOnTheWayAreWhatTheCurrentMeterCounts) {
  // Frame 0: (10 + 20 + 30) + 0 = 60; frame 1: (104 + 100 + 97) + 765 = 1066.
  const Palette palette = near_palette();
  WorkerPool pool(2);
  FidelityMeter meter(palette);
  std::vector<std::uint64_t> sums(2);
  meter.add(rows_of(rgb_frames, 2), indices.data(), &pool, sums);
  EXPECT_EQ(sums, (std::vector<std::uint64_t>{60, 1066}));
  CurrentMeter by_sums(palette, 2);
  by_sums.add_frame_sums(sums);
  CurrentMeter by_indices(palette, 2);
  by_indices.add_frames(indices);
  EXPECT_EQ(by_sums.figures().peak_frame, 1u);
  EXPECT_DOUBLE_EQ(by_sums.figures().peak_ma, 1066 * 20.0 / 255);
  EXPECT_DOUBLE_EQ(by_sums.figures().peak_ma, by_indices.figures().peak_ma);
  EXPECT_DOUBLE_EQ(by_sums.figures().average_ma, by_indices.figures().average_ma);
  EXPECT_THROW(meter.add(rows_of(rgb_frames, 2), indices.data(), nullptr,
                         std::span<std::uint64_t>(sums.data(), 1)),
               Error);
}

TEST(Fidelity, AnExactPaletteIsLosslessInAnySourceOrder) {
  Palette palette = near_palette();
  palette[6] = 100, palette[7] = 100, palette[8] = 100;
  const Fidelity f = colour_fidelity(rows_of(rgb_frames, 2), indices, palette);
  EXPECT_TRUE(f.exact);
  EXPECT_TRUE(std::isinf(f.psnr_db));
  EXPECT_EQ(fidelity_line(f, 25), "🎯 Точность цветов: без потерь");

  // The same pixels stored green, red, blue, and blue, green, red.
  Bytes grb = rgb_frames, bgr = rgb_frames;
  for (std::size_t i = 0; i < grb.size(); i += 3) {
    std::swap(grb[i], grb[i + 1]);
    std::swap(bgr[i], bgr[i + 2]);
  }
  PixelRows as_grb = rows_of(grb, 2);
  as_grb.order = ColorOrder{};
  EXPECT_TRUE(colour_fidelity(as_grb, indices, palette).exact);
  PixelRows as_bgr = rows_of(bgr, 2);
  as_bgr.order = ColorOrder{.green = 1, .red = 2, .blue = 0};
  EXPECT_TRUE(colour_fidelity(as_bgr, indices, palette).exact);
  // Read in the wrong order, the first pixel's red and green trade places: 10² + 10² = 200 off.
  EXPECT_FALSE(colour_fidelity(rows_of(grb, 2), indices, palette).exact);
  EXPECT_EQ(colour_fidelity(rows_of(grb, 2), indices, palette).worst_frame, 0u);

  EXPECT_THROW(colour_fidelity(rows_of(rgb_frames, 2), Bytes{0, 1, 2}, palette), Error);
}

}  // namespace
}  // namespace fseq2ws2::testing
