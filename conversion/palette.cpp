/*
 * Turns a segment's pixels into a 256-entry palette and one index byte per pixel. Both builders
 * read the frames through the segment view, which hides whether the strip is held whole or handed
 * out in parts. The result carries its own way back from colour to entry, either the quantiser's
 * map or a first-come table, and the indices are looked up through it afterwards, part by part.
 */
#include "palette.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/quantizer/quantizer.h"

namespace fseq2ws2 {

void SegmentView::for_each_part(
    std::size_t frames_per_part,
    const std::function<bool(const PixelRows&, std::size_t)>& fn) const {
  if (strip_parts) {
    // The strip's own parts set the size here, so frames_per_part is ignored; each is cut to the
    // segment's LEDs before fn sees it.
    strip_parts->walk(
        [&](const PixelRows& part, std::size_t first) { return fn(cut(part), first); });
    return;
  }
  const PixelRows all = rows();
  // The last part may be shorter: 10 frames by 4 start at 0, 4 and 8 and hold 4, 4 and 2. A step
  // of 0 would never advance, so callers pass at least 1.
  for (std::size_t f = 0; f < frame_count(); f += frames_per_part) {
    if (!fn(all.part(f, std::min(frames_per_part, frame_count() - f)), f)) return;
  }
}

PixelParts SegmentView::parts() const {
  // The walk captures this view by pointer, so the view must outlive the returned parts.
  return {frame_count(), led_count,
          [this](const std::function<bool(const PixelRows&, std::size_t)>& fn) {
            for_each_part(std::max<std::size_t>(1, frame_count()), fn);
          }};
}

void PaletteResult::indices_of(const SegmentView& segment, std::size_t first_frame,
                               std::size_t frames, std::uint8_t* out, WorkerPool& pool) const {
  // Needs a strip held whole, as rows() cuts `strip` and does not look at strip_parts.
  indices_of(segment.rows().part(first_frame, frames), first_frame, out, pool);
}

void PaletteResult::indices_of(const PixelRows& part, std::size_t first_frame, std::uint8_t* out,
                               WorkerPool& pool, UsedEntries* used) const {
  if (map) {
    map->remap(part, first_frame, out, pool, used);
    return;
  }
  const ColorOrder& order = part.order;
  // Without a map the first-come table must be set, since it is dereferenced unchecked.
  const FirstComeEntries& entries = *first_come;
  for (std::size_t f = 0; f < part.rows; ++f) {
    const std::uint8_t* p = part.first + f * part.row_stride;
    for (std::size_t l = 0; l < part.row_pixels; ++l, p += 3) {
      // Packed exactly as build_palette_fallback packs it, or lookups would miss: red 255, green
      // 128, blue 0 gives 0xFF8000.
      const std::uint32_t key =
          std::uint32_t{p[order.red]} << 16 | std::uint32_t{p[order.green]} << 8 | p[order.blue];
      const auto it = entries.find(key);
      *out++ = it != entries.end() ? it->second : 255;
    }
  }
}

SmartPalette build_smart_palette(const SegmentView& segment, WorkerPool& pool) {
  if (segment.frame_count() == 0 || segment.led_count == 0) {
    return {std::nullopt, "Нет данных для построения палитры", std::nullopt};
  }
  ColourMap map = segment.strip_parts ? quantize_to_map(segment.parts(), 256, pool)
                                      : quantize_to_map(segment.rows(), 256, pool);
  PaletteResult result;
  // The palette and entry count are taken before the map is moved into the result.
  result.palette_rgb = map.palette();
  const std::size_t entries = map.entries();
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
  auto entries = std::make_shared<FirstComeEntries>();
  std::size_t taken = 0;
  segment.for_each_part(
      std::max<std::size_t>(1, segment.frame_count()), [&](const PixelRows& rows, std::size_t) {
        const ColorOrder& order = rows.order;
        for (std::size_t f = 0; f < rows.rows && taken < 256; ++f) {
          const std::uint8_t* p = rows.first + f * rows.row_stride;
          for (std::size_t l = 0; l < rows.row_pixels && taken < 256; ++l, p += 3) {
            const std::uint8_t r = p[order.red], g = p[order.green], b = p[order.blue];
            const std::uint32_t key = std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
            // A repeated colour fails to insert and keeps its first index: A, B, A, C become 0, 1
            // and 2. As taken stays below 256 here, the cast to a byte loses nothing.
            if (entries->emplace(key, static_cast<std::uint8_t>(taken)).second) {
              result.palette_rgb[3 * taken] = r;
              result.palette_rgb[3 * taken + 1] = g;
              result.palette_rgb[3 * taken + 2] = b;
              ++taken;
            }
          }
        }
        // False once the palette is full, which ends the walk without reading later parts.
        return taken < 256;
      });
  result.unique_colors = static_cast<std::int64_t>(taken);
  result.first_come = std::move(entries);
  return result;
}

}  // namespace fseq2ws2
