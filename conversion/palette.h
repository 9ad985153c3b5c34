#pragma once
// The two palette builders of the output stage: median cut through the quantiser, and the
// first-come palette that takes the first 256 distinct colours.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fseq2ws2/base/palette.h"
#include "fseq2ws2/base/worker_pool.h"
#include "fseq2ws2/quantizer/quantizer.h"

namespace fseq2ws2 {

// One controller's LEDs [first_led, first_led + led_count) of every frame of the strip: row f
// of the strip is frame f, every LED of the strip (GRB frames copied out, or the file's own),
// either whole in `strip` or, when `strip_parts` is set, handed out part by part.
struct SegmentView {
  PixelRows strip;
  std::size_t first_led = 0;
  std::size_t led_count = 0;
  const PixelParts* strip_parts = nullptr;
  std::size_t frame_count() const {
    return strip_parts ? strip_parts->rows : (strip.first ? strip.rows : 0);
  }
  // The segment's own pixels of a part of the strip, row f being its LEDs of that frame.
  PixelRows cut(const PixelRows& strip_part) const {
    PixelRows r = strip_part;
    r.first += first_led * 3;
    r.row_pixels = led_count;
    return r;
  }
  PixelRows rows() const { return cut(strip); }
  // The segment's pixels part by part, `frames_per_part` frames at a time where the strip is
  // whole (its own parts where it is not): fn(part, first_frame) returns false to stop.
  void for_each_part(std::size_t frames_per_part,
                     const std::function<bool(const PixelRows&, std::size_t)>& fn) const;
  PixelParts parts() const;
};

// The first-come palette's way from a colour (red << 16 | green << 8 | blue) to its entry; a
// colour met after the 256th takes the last entry.
using FirstComeEntries = std::unordered_map<std::uint32_t, std::uint8_t>;

struct PaletteResult {
  Palette palette_rgb{};  // 256 entries of red, green, blue
  // The way to led_count indices per frame, frame after frame, given part by part: the
  // quantiser's map, or else the first-come entries.
  std::optional<ColourMap> map;
  std::shared_ptr<const FirstComeEntries> first_come;
  std::int64_t unique_colors = 0;  // entries used; the map's are counted as its indices are given

  // The indices of frames [first_frame, first_frame + frames) of the segment into out.
  void indices_of(const SegmentView& segment, std::size_t first_frame, std::size_t frames,
                  std::uint8_t* out, WorkerPool& pool) const;
  // The same for a part of the segment's pixels (SegmentView::for_each_part) from first_frame;
  // with a map and `used`, the entries they take are also set in it.
  void indices_of(const PixelRows& part, std::size_t first_frame, std::uint8_t* out,
                  WorkerPool& pool, UsedEntries* used = nullptr) const;
};

// Either the median-cut palette or, in `refusal`, why there is none: no pixels ("Нет данных для
// построения палитры"), or fewer than 256 entries because the animation has no more than 256
// colours; then `exact` holds those colours in the order they first appear, each pixel on its
// own, which is what the first-come palette would give. Throws only when the quantiser itself
// fails (memory, say).
struct SmartPalette {
  std::optional<PaletteResult> palette;
  std::string refusal;
  std::optional<PaletteResult> exact;
};
SmartPalette build_smart_palette(const SegmentView& segment, WorkerPool& pool);

// Never fails; reads the frames only as far as its first 256 colours.
PaletteResult build_palette_fallback(const SegmentView& segment);

}  // namespace fseq2ws2
