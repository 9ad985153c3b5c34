#include "palette.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "error.h"
#include "memory_budget.h"
#include "quantizer.h"

namespace fseq2ws2 {

void SegmentView::for_each_part(
    std::size_t frames_per_part,
    const std::function<bool(const PixelRows&, std::size_t)>& fn) const {
  if (strip_parts) {
    strip_parts->walk(
        [&](const PixelRows& part, std::size_t first) { return fn(cut(part), first); });
    return;
  }
  const PixelRows all = rows();
  for (std::size_t f = 0; f < frame_count(); f += frames_per_part) {
    if (!fn(all.part(f, std::min(frames_per_part, frame_count() - f)), f)) return;
  }
}

PixelParts SegmentView::parts() const {
  return {frame_count(), led_count,
          [this](const std::function<bool(const PixelRows&, std::size_t)>& fn) {
            for_each_part(std::max<std::size_t>(1, frame_count()), fn);
          }};
}

void PaletteResult::indices_of(const SegmentView& segment, std::size_t first_frame,
                               std::size_t frames, std::uint8_t* out, WorkerPool& pool) const {
  indices_of(segment.rows().part(first_frame, frames), first_frame, out, pool);
}

void PaletteResult::indices_of(const PixelRows& part, std::size_t first_frame, std::uint8_t* out,
                               WorkerPool& pool, UsedEntries* used) const {
  if (map) {
    map->remap(part, first_frame, out, pool, used);
  } else {
    std::copy_n(indices.begin() + static_cast<std::ptrdiff_t>(first_frame * part.row_pixels),
                part.pixel_count(), out);
  }
}

SmartPalette build_smart_palette(const SegmentView& segment, WorkerPool& pool) {
  if (segment.frame_count() == 0 || segment.led_count == 0) {
    return {std::nullopt, "Нет данных для построения палитры", std::nullopt};
  }
  ColourMap map = segment.strip_parts ? quantize_to_map(segment.parts(), 256, pool)
                                      : quantize_to_map(segment.rows(), 256, pool);
  PaletteResult result;
  std::copy(map.palette().begin(), map.palette().end(), result.palette_rgb.begin());
  const std::size_t entries = map.palette().size() / 3;
  result.map.emplace(std::move(map));
  if (entries < 256) {
    result.unique_colors = static_cast<std::int64_t>(entries);
    return {std::nullopt,
            fmt::format("в анимации всего {} цветов (не больше 256): палитра составлена из них "
                        "без квантования",
                        entries),
            std::move(result)};
  }
  return {std::move(result), {}, std::nullopt};
}

PaletteResult build_palette_fallback(const SegmentView& segment) {
  PaletteResult result;
  const std::size_t frames = segment.frame_count();
  const std::size_t leds = segment.led_count;
  // This builder holds the segment's indices whole. A show read in place from its file can be
  // larger than the memory left, and that must end in the failure path, not in an allocation
  // that cannot be met.
  std::uint64_t need = 0;
  const std::uint64_t available = available_memory_bytes();
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(frames), static_cast<std::uint64_t>(leds),
                             &need) ||
      need > available) {
    throw Error(fmt::format(
        "Недостаточно памяти: для {} кадров × {} диодов нужно больше {} МБ, а доступно около {} "
        "МБ. Укажите меньше кадров или разделите анимацию на части.",
        frames, leds, (available >> 20) + 1, available >> 20));
  }
  result.indices.resize(frames * leds);
  std::unordered_map<std::uint32_t, std::uint8_t> color_to_index;
  std::size_t taken = 0;
  std::uint8_t* out = result.indices.data();
  segment.for_each_part(std::max<std::size_t>(1, frames), [&](const PixelRows& rows, std::size_t) {
    const ColorOrder order =
        rows.order ? *rows.order : (rows.grb ? ColorOrder{0, 1, 2} : ColorOrder{1, 0, 2});
    for (std::size_t f = 0; f < rows.rows; ++f) {
      const std::uint8_t* p = rows.first + f * rows.row_stride;
      for (std::size_t l = 0; l < leds; ++l, p += 3) {
        const std::uint8_t r = p[order.red], g = p[order.green], b = p[order.blue];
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
    return true;
  });
  result.unique_colors = static_cast<std::int64_t>(taken);
  return result;
}

}  // namespace fseq2ws2
