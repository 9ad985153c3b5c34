#include "palette.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "quantizer.h"

namespace fseq2ws2 {

namespace {
const std::uint8_t* segment_base(const SegmentView& s) {
  return s.frames->data() + s.first_led * 3;
}
}  // namespace

SmartPalette build_smart_palette(const SegmentView& segment) {
  if (segment.frame_count() == 0 || segment.led_count == 0) {
    return {std::nullopt, "Нет данных для построения палитры"};
  }
  PixelRows rows;
  rows.first = segment_base(segment);
  rows.rows = segment.frame_count();
  rows.row_pixels = segment.led_count;
  rows.row_stride = segment.frames->frame_bytes();
  rows.grb = true;
  QuantizedImage q = quantize(rows, 256);
  if (q.palette_rgb.size() < 768) {
    return {std::nullopt,
            fmt::format("в анимации всего {} цветов (не больше 256): палитра составлена из них "
                        "без квантования",
                        q.palette_rgb.size() / 3)};
  }
  PaletteResult result;
  std::copy_n(q.palette_rgb.begin(), 768, result.palette_rgb.begin());
  result.indices = std::move(q.indices);
  bool used[256] = {};
  for (std::uint8_t i : result.indices) used[i] = true;
  result.unique_colors = std::count(std::begin(used), std::end(used), true);
  return {std::move(result), {}};
}

PaletteResult build_palette_fallback(const SegmentView& segment) {
  PaletteResult result;
  const std::size_t frames = segment.frame_count();
  const std::size_t leds = segment.led_count;
  result.indices.resize(frames * leds);
  std::unordered_map<std::uint32_t, std::uint8_t> color_to_index;
  std::size_t taken = 0;
  std::uint8_t* out = result.indices.data();
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint8_t* p = segment.frames->frame(f).data() + segment.first_led * 3;
    for (std::size_t l = 0; l < leds; ++l, p += 3) {
      const std::uint8_t r = p[1], g = p[0], b = p[2];
      const std::uint32_t key = std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
      auto it = color_to_index.find(key);
      if (it != color_to_index.end()) {
        *out++ = it->second;
      } else if (taken < 256) {
        const auto index = static_cast<std::uint8_t>(taken);
        result.palette_rgb[3 * taken] = r;
        result.palette_rgb[3 * taken + 1] = g;
        result.palette_rgb[3 * taken + 2] = b;
        color_to_index.emplace(key, index);
        ++taken;
        *out++ = index;
      } else {
        *out++ = 255;
      }
    }
  }
  result.unique_colors = static_cast<std::int64_t>(taken);
  return result;
}

}  // namespace fseq2ws2
