#pragma once
// What a show draws from its power supply, worked out from the palette and the indices alone,
// as the player lights them: each channel takes `ma_per_channel` at 255 and in proportion
// below, so one LED takes (red + green + blue) / 255 x ma_per_channel.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fseq2ws2/base/bytes.h"
#include "fseq2ws2/base/palette.h"
#include "fseq2ws2/base/worker_pool.h"

namespace fseq2ws2 {

// The usual estimate: about 60 mA for an RGB pixel at full white.
inline constexpr double default_ma_per_channel = 20.0;

struct PowerFigures {
  std::uint64_t frames = 0;
  double peak_ma = 0;            // the frame that draws most; 0 without frames
  std::uint64_t peak_frame = 0;  // its number from 0, the first of equal ones
  double average_ma = 0;         // over all frames
};

// Frames given in order, one after another or in runs of whole frames; the figures are the same
// however they are cut.
class CurrentMeter {
 public:
  CurrentMeter(PaletteView palette, std::uint32_t led_count,
               double ma_per_channel = default_ma_per_channel);
  // Whole frames of led_count indices each; the length must be a multiple of led_count. With a
  // pool the frames are summed on its workers; the figures are the same either way.
  void add_frames(ByteView indices, WorkerPool* pool = nullptr);
  // Whole frames given by their sums of red + green + blue over their LEDs' entries, worked out
  // elsewhere; the same figures as add_frames on their indices.
  void add_frame_sums(std::span<const std::uint64_t> sums);
  PowerFigures figures() const;

 private:
  std::uint32_t weight_[256];  // red + green + blue of each entry
  std::uint32_t led_count_;
  double ma_per_channel_;
  std::uint64_t frames_ = 0;
  std::uint64_t peak_sum_ = 0;
  std::uint64_t peak_frame_ = 0;
  // Channel values summed over all frames: a double, since a long show of many LEDs can pass
  // 64 bits; it stays exact up to 2^53.
  double total_sum_ = 0;
  std::vector<std::uint64_t> frame_sums_;  // scratch for one call
};

// The current of one frame: the sum over its LEDs of (red + green + blue) / 255 x ma_per_channel.
double frame_current_ma(PaletteView palette, ByteView frame_indices,
                        double ma_per_channel = default_ma_per_channel);

// The figures of a whole file's indices (none for a file without LEDs).
PowerFigures show_power(PaletteView palette, std::uint32_t led_count, ByteView indices,
                        double ma_per_channel = default_ma_per_channel);

// "⚡ Пиковый ток: 12,34 А в кадре 1468 (1:13.400); средний: 5,6 А (20 мА на канал при 255)", the
// frame's time at `step_ms` a frame (left out for 0); for figures without frames a line that says
// so.
std::string power_line(const PowerFigures& figures, std::uint32_t step_ms, double ma_per_channel);

// Scales the palette down so that the peak frame of `figures` (measured with this palette) draws
// at most `max_ma`, and gives the factor applied (1 when it already does). Each channel is
// rounded down, so no LED draws more than the factor times what it drew: the peak stays at or
// under the cap, and black stays black.
double cap_palette(Palette& palette, const PowerFigures& figures, double max_ma);

// "12,34 А" / "850 мА": amperes with two decimals from 1 A on, whole milliamperes below.
std::string current_text(double ma);

// A time into the show as "m:ss.mmm", or "h:mm:ss.mmm" from an hour on.
std::string show_time_text(std::uint64_t ms);

}  // namespace fseq2ws2
