#pragma once
// How closely a palette and its indices give back the colours they were made from: the PSNR
// over every channel of every pixel, and the frame that fares worst. Frames are the rows of the
// source image (the output stage's PixelRows: row f = the segment's LEDs in frame f).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fseq2ws2/base/bytes.h"
#include "fseq2ws2/base/palette.h"
#include "fseq2ws2/base/worker_pool.h"
#include "fseq2ws2/quantizer/quantizer.h"

namespace fseq2ws2 {

struct Fidelity {
  bool exact = true;              // every pixel got its own colour back
  double psnr_db = 0;             // over all pixels; +infinity when exact
  double worst_psnr_db = 0;       // of the worst frame; +infinity when exact
  std::uint64_t worst_frame = 0;  // from 0, the first of equal ones
  std::uint64_t frames = 0;
};

// Rows handed over in order, whole, part by part as the output stage remaps them.
class FidelityMeter {
 public:
  explicit FidelityMeter(PaletteView palette);
  // `indices` holds one palette index per pixel of `part`, in row order. With a pool the rows
  // are measured on its workers; the result is the same either way. `row_channel_sums`, when
  // given (one per row), gets each row's sum of its pixels' palette channels on the way, what a
  // CurrentMeter counts, so that the report reads the indices once.
  void add(const PixelRows& part, const std::uint8_t* indices, WorkerPool* pool = nullptr,
           std::span<std::uint64_t> row_channel_sums = {});
  Fidelity result() const;

 private:
  PaletteView palette_;
  std::uint64_t frames_ = 0;
  std::uint64_t row_pixels_ = 0;
  double total_error_ = 0;  // squared channel differences; a double, exact up to 2^53
  std::uint64_t worst_error_ = 0;
  std::uint64_t worst_frame_ = 0;
  std::vector<std::uint64_t> row_errors_;  // scratch for one part
};

// The same for a whole image at once.
Fidelity colour_fidelity(const PixelRows& source, ByteView indices, PaletteView palette);

// "🎯 Точность цветов: без потерь", or the PSNR over all pixels and the worst frame with its
// number and its time at `step_ms` a frame (left out for 0).
std::string fidelity_line(const Fidelity& fidelity, std::uint32_t step_ms);

}  // namespace fseq2ws2
