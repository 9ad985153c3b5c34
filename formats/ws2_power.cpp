/*
 * Turns palette indices into current figures and can dim a palette to fit a limit. Each palette
 * entry is first reduced to its channel sum, so a frame costs one table lookup per LED. Frame sums
 * stay whole numbers and become milliamperes only when figures are asked for. Those figures then
 * feed the text line and the palette scaling, which must get the palette they were measured with.
 */
#include "fseq2ws2/formats/ws2_power.h"

#include <fmt/format.h>

#include <cmath>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/palette.h"

namespace fseq2ws2 {

namespace {

std::uint64_t frame_sum(const std::uint32_t (&weight)[256], ByteView frame) {
  // 64 bits, since an LED adds up to 765 and a large frame could pass 32 bits.
  std::uint64_t sum = 0;
  for (const std::uint8_t i : frame) sum += weight[i];
  return sum;
}

void fill_weights(std::uint32_t (&weight)[256], PaletteView palette) {
  for (int i = 0; i < 256; ++i)
    weight[i] = std::uint32_t{palette[3 * i]} + palette[3 * i + 1] + palette[3 * i + 2];
}

}  // namespace

CurrentMeter::CurrentMeter(PaletteView palette, std::uint32_t led_count, double ma_per_channel)
    : led_count_(led_count), ma_per_channel_(ma_per_channel) {
  fill_weights(weight_, palette);
}

void CurrentMeter::add_frames(ByteView indices, WorkerPool* pool) {
  if (led_count_ == 0) return;  // frames without LEDs draw nothing and cannot be counted here
  if (indices.size() % led_count_ != 0)
    throw Error("счётчик тока получил неполный кадр");  // a caller's slip, not the user's
  const std::size_t frames = indices.size() / led_count_;
  // One slot per frame, sized before the work starts: workers write to separate elements and need
  // no lock.
  frame_sums_.assign(frames, 0);
  const auto sum = [&](std::size_t f) {
    frame_sums_[f] = frame_sum(weight_, indices.subspan(f * led_count_, led_count_));
  };
  if (pool) {
    pool->run(frames, pool->size(), sum);
  } else {
    for (std::size_t f = 0; f < frames; ++f) sum(f);
  }
  // Folded in frame order on the calling thread, so ties and the rounding of the double total
  // don't depend on which worker finished first.
  add_frame_sums(frame_sums_);
}

void CurrentMeter::add_frame_sums(std::span<const std::uint64_t> sums) {
  if (led_count_ == 0) return;  // as add_frames: frames without LEDs are not counted
  for (const std::uint64_t s : sums) {
    // The first frame is taken even when its sum is 0; after that only a greater sum wins. Sums 5,
    // 9, 9 give peak frame 1. Numbering carries on from earlier calls through frames_.
    if (frames_ == 0 || s > peak_sum_) {
      peak_sum_ = s;
      peak_frame_ = frames_;
    }
    total_sum_ += static_cast<double>(s);
    ++frames_;
  }
}

PowerFigures CurrentMeter::figures() const {
  PowerFigures f;
  f.frames = frames_;
  // Also keeps the average from dividing by zero.
  if (frames_ == 0) return f;
  // A single white LED at 20 mA per channel: 765 x 20 / 255 = 60 mA.
  f.peak_ma = static_cast<double>(peak_sum_) * ma_per_channel_ / 255.0;
  f.peak_frame = peak_frame_;
  f.average_ma = total_sum_ / static_cast<double>(frames_) * ma_per_channel_ / 255.0;
  return f;
}

double frame_current_ma(PaletteView palette, ByteView frame_indices, double ma_per_channel) {
  std::uint32_t weight[256];
  fill_weights(weight, palette);
  return static_cast<double>(frame_sum(weight, frame_indices)) * ma_per_channel / 255.0;
}

PowerFigures show_power(PaletteView palette, std::uint32_t led_count, ByteView indices,
                        double ma_per_channel) {
  CurrentMeter meter(palette, led_count, ma_per_channel);
  meter.add_frames(indices);
  return meter.figures();
}

std::string power_line(const PowerFigures& figures, std::uint32_t step_ms, double ma_per_channel) {
  if (figures.frames == 0) return "⚡ Ток: светить нечему — в файле нет ни кадров, ни светодиодов";
  std::string per_channel = fmt::format("{}", ma_per_channel);
  for (char& c : per_channel)
    if (c == '.') c = ',';
  // Without a frame time there is no time to give, only the frame.
  const std::string time =
      step_ms ? fmt::format(" ({})", show_time_text(figures.peak_frame * step_ms)) : "";
  return fmt::format("⚡ Пиковый ток: {} в кадре {}{}; средний: {} ({} мА на канал при 255)",
                     current_text(figures.peak_ma), figures.peak_frame, time,
                     current_text(figures.average_ma), per_channel);
}

double cap_palette(Palette& palette, const PowerFigures& figures, double max_ma) {
  // Written as a negation so that NaN is refused too.
  if (!(max_ma >= 0)) throw Error("предел тока должен быть не меньше нуля");
  if (figures.peak_ma <= max_ma) return 1.0;
  // The peak is above a limit of at least 0 here, so the divisor is positive and the factor below
  // 1. A peak of 3000 mA under a 1500 mA limit gives 0.5, and a channel at 255 becomes 127.
  const double factor = max_ma / figures.peak_ma;
  for (std::uint8_t& c : palette) c = static_cast<std::uint8_t>(std::floor(c * factor));
  return factor;
}

std::string current_text(double ma) {
  // The switch is at 999.5, where rounding would reach 1000: 999.4 prints as 999 мА, 999.6 as 1,00
  // А.
  std::string text = ma >= 999.5 ? fmt::format("{:.2f} А", ma / 1000.0)
                                 : fmt::format("{} мА", static_cast<long long>(std::lround(ma)));
  for (char& c : text)
    if (c == '.') c = ',';
  return text;
}

std::string show_time_text(std::uint64_t ms) {
  // Whole seconds, with the remainder printed as milliseconds: 3725040 gives 1:02:05.040.
  const std::uint64_t s = ms / 1000;
  if (s >= 3600)
    return fmt::format("{}:{:02}:{:02}.{:03}", s / 3600, s / 60 % 60, s % 60, ms % 1000);
  return fmt::format("{}:{:02}.{:03}", s / 60, s % 60, ms % 1000);
}

}  // namespace fseq2ws2
