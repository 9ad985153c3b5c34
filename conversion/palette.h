#pragma once
// The two palette builders of the output stage: median cut through the quantiser, and the
// first-come palette that takes the first 256 distinct colours.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "grb_frames.h"

namespace fseq2ws2 {

// One controller's LEDs [first_led, first_led + led_count) of every frame, still GRB.
struct SegmentView {
  const GrbFrames* frames = nullptr;
  std::size_t first_led = 0;
  std::size_t led_count = 0;
  std::size_t frame_count() const { return frames ? frames->frame_count() : 0; }
};

struct PaletteResult {
  std::array<std::uint8_t, 768> palette_rgb{};  // 256 entries of red, green, blue
  std::vector<std::uint8_t> indices;            // led_count indices per frame, frame after frame
  std::int64_t unique_colors = 0;
};

// Either the median-cut palette or, in `refusal`, why there is none: no pixels ("Нет данных для
// построения палитры"), or fewer than 256 entries because the animation has no more than 256
// colours. Throws only when the quantiser itself fails (memory, say).
struct SmartPalette {
  std::optional<PaletteResult> palette;
  std::string refusal;
};
SmartPalette build_smart_palette(const SegmentView& segment);

// Never fails.
PaletteResult build_palette_fallback(const SegmentView& segment);

}  // namespace fseq2ws2
