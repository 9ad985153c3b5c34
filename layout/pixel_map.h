#pragma once
// The pixel map and the smart-mode frame rule: the models' pixels laid back to back from LED 0
// on, whatever lies between models in the channel space left out, every other LED black.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fseq2ws2/base/color_order.h"
#include "fseq2ws2/formats/fseq_reader.h"
#include "fseq2ws2/layout/strip.h"
#include "fseq2ws2/layout/xlights_models.h"

namespace fseq2ws2 {

// One target LED: pixel `pixel_offset` of `model`, or none (model null, offset 0), shown with
// look `look` of the frame rule (0: the form's colour order, values as they are).
struct PixelMapEntry {
  const ModelRecord* model = nullptr;
  std::int64_t pixel_offset = 0;
  std::uint32_t look = 0;
  bool operator==(const PixelMapEntry&) const = default;
};

// Exactly one entry per target LED, in LED order.
using PixelMap = std::vector<PixelMapEntry>;

// Entries point into `models`, which must outlive the map and stay where they are.
// Throws Error when total_pixels is negative.
PixelMap build_pixel_map(std::span<const ModelRecord> models, std::int64_t total_pixels);

// The first `num_leds` LEDs of the strip; entries point into the placement's intervals, which
// must outlive the map and stay where they are. Throws Error when num_leds is negative.
PixelMap strip_pixel_map(const Strip& strip, const Placement& placement, std::int64_t num_leds);

// The smart-mode frame rule with the source positions of a pixel map worked out once, so that a
// frame costs a few block copies and one colour-order pass instead of a walk over model records.
// Holds no reference to the map or its models after construction.
class SmartFrameRule {
 public:
  // `looks[k]` for the entries of look k; look 0 is the form's order with values unchanged
  // whatever `looks` says, and an entry whose look is missing from `looks` is shown with it.
  explicit SmartFrameRule(const PixelMap& pixel_map, std::vector<PixelLook> looks = {});

  std::size_t num_leds() const { return num_leds_; }

  // Writes the GRB frame (out.size() == num_leds() * 3) of one frame's channels. A pixel whose
  // three bytes do not all lie in `frame` is black, except with `whole`: `frame` then holds all
  // of the frame's channels, and a pixel that the last channel cuts shows the channels it has
  // and 0 for those past it, as a controller does for channels the show does not have. (Without
  // it, the frame is one a file cut short ends inside, whose partial pixel is not read.)
  void operator()(ByteView frame, const ColorOrder& order, std::span<std::uint8_t> out,
                  bool whole = false) const;

 private:
  // LEDs first_led .. first_led + led_count - 1 show pixels of one model in one look: LED
  // first_led + i shows the pixel at byte channel_offset + 3 * i * step of the frame (step 1
  // forwards, -1 backwards, 0 one pixel repeated).
  struct Run {
    std::size_t first_led = 0;
    std::size_t led_count = 0;
    std::uint64_t channel_offset = 0;
    int step = 1;
    std::uint32_t look = 0;
  };
  void show_cut_pixel(ByteView frame, const ColorOrder& order, std::span<std::uint8_t> out) const;
  static void gather(const Run& run, const ColorOrder& order,
                     const std::array<std::uint8_t, 256>* values, const std::uint8_t* frame,
                     std::uint64_t available, std::uint8_t* to);

  std::vector<Run> runs_;
  std::vector<PixelLook> looks_;
  bool plain_ = true;  // every run forwards in look 0: one colour pass over the mapped LEDs
  std::size_t mapped_leds_ = 0;  // LEDs after the last model pixel are all black
  std::size_t num_leds_ = 0;
};

}  // namespace fseq2ws2
