/*
 * Measures how far palette colours lie from the source pixels, as PSNR over the whole show and for
 * its worst frame. add can be called many times, with consecutive parts of the image; it collects
 * squared errors per row and folds them into running totals that result turns into decibels.
 * colour_fidelity does both steps for a complete image, and fidelity_line words the outcome.
 */
#include "fidelity.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/palette.h"
#include "fseq2ws2/formats/ws2_power.h"

namespace fseq2ws2 {

namespace {

// An error of 0 would divide by zero, hence infinity. A squared error of 3 over 3 channels is a
// mean of 1 and gives about 48.1 dB.
double psnr(double squared_error, double channels) {
  if (squared_error == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 * channels / squared_error);
}

std::string decibels(double db) {
  std::string text = fmt::format("{:.1f} дБ", db);
  for (char& c : text)
    if (c == '.') c = ',';
  return text;
}

}  // namespace

FidelityMeter::FidelityMeter(PaletteView palette) : palette_(palette) {}

void FidelityMeter::add(const PixelRows& part, const std::uint8_t* indices, WorkerPool* pool,
                        std::span<std::uint64_t> row_channel_sums) {
  if (!row_channel_sums.empty() && row_channel_sums.size() != part.rows)
    throw Error("точность цветов: сумм каналов не столько, сколько кадров");  // a caller's slip
  // Where red, green and blue stand within a source pixel.
  const int r = part.order.red, g = part.order.green, b = part.order.blue;
  row_pixels_ = part.row_pixels;
  row_errors_.assign(part.rows, 0);
  // Each call writes only to the slots of its own row, which lets workers run it in parallel
  // without a lock.
  const auto measure = [&](std::size_t row) {
    const std::uint8_t* p = part.first + row * part.row_stride;
    const std::uint8_t* index = indices + row * part.row_pixels;
    std::uint64_t error = 0, sum = 0;
    for (std::size_t i = 0; i < part.row_pixels; ++i, p += 3) {
      const std::uint8_t* e = &palette_[3 * std::size_t{index[i]}];
      const int dr = p[r] - e[0], dg = p[g] - e[1], db = p[b] - e[2];
      error += static_cast<std::uint64_t>(dr * dr + dg * dg + db * db);
      sum += std::uint32_t{e[0]} + e[1] + e[2];
    }
    row_errors_[row] = error;
    if (!row_channel_sums.empty()) row_channel_sums[row] = sum;
  };
  if (pool) {
    pool->run(part.rows, pool->size(), measure);
  } else {
    for (std::size_t row = 0; row < part.rows; ++row) measure(row);
  }
  // Folded on the calling thread in row order, so the floating-point total and the choice of worst
  // frame do not depend on the workers. The strict comparison keeps the first of equal frames, and
  // frames_ carries the numbering on from part to part.
  for (const std::uint64_t error : row_errors_) {
    if (error > worst_error_) {
      worst_error_ = error;
      worst_frame_ = frames_;
    }
    total_error_ += static_cast<double>(error);
    ++frames_;
  }
}

Fidelity FidelityMeter::result() const {
  Fidelity f;
  f.frames = frames_;
  f.exact = worst_error_ == 0;
  // Uses the width of the last part, so all parts must have the same row_pixels.
  const double channels = 3.0 * static_cast<double>(row_pixels_);
  f.psnr_db = psnr(total_error_, channels * static_cast<double>(frames_));
  f.worst_psnr_db = psnr(static_cast<double>(worst_error_), channels);
  f.worst_frame = worst_frame_;
  return f;
}

Fidelity colour_fidelity(const PixelRows& source, ByteView indices, PaletteView palette) {
  if (indices.size() != source.pixel_count())
    throw Error("точность цветов: индексов не столько, сколько пикселей");  // a caller's slip
  FidelityMeter meter(palette);
  meter.add(source, indices.data());
  return meter.result();
}

std::string fidelity_line(const Fidelity& fidelity, std::uint32_t step_ms) {
  // Returning here also keeps an infinite PSNR out of the text below.
  if (fidelity.exact) return "🎯 Точность цветов: без потерь";
  const std::string time =
      step_ms ? fmt::format(" ({})", show_time_text(fidelity.worst_frame * step_ms)) : "";
  return fmt::format("🎯 Точность цветов: PSNR {}, худший кадр {}{} — {}",
                     decibels(fidelity.psnr_db), fidelity.worst_frame, time,
                     decibels(fidelity.worst_psnr_db));
}

}  // namespace fseq2ws2
