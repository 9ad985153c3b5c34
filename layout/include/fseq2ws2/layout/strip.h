#pragma once
// The strip as the controller lights it: the RGB pixel models back to back from LED 0 on, in the
// order of their first channels, each with its port's wiring (null pixels before and after it,
// grouped, reversed or zig-zagged nodes) and its look (the colour order its channels are stored
// in, the port's brightness and gamma).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fseq2ws2/base/color_order.h"
#include "fseq2ws2/layout/placement.h"

namespace fseq2ws2 {

// How the pixels of a model are turned into the strip's colours: the colour order its channels
// are stored in (its own, or the form's), and a table for every channel value (the port's
// brightness and gamma).
struct PixelLook {
  bool own_order = false;  // false: the form's colour order
  ColorOrder order;
  bool scaled = false;  // false: values as they are
  std::array<std::uint8_t, 256> values{};
};

struct StripModel {
  std::size_t model = 0;       // index into Placement::models
  std::int64_t first_led = 0;  // where its wire starts in the whole strip, null pixels included
  std::int64_t led_count = 0;  // null pixels + nodes * group count + end null pixels
  std::uint32_t look = 0;      // index into Strip::looks
  Wiring wiring;               // as applied: the model's own, or none with the wiring off
};

struct Strip {
  std::vector<StripModel> models;  // strip order
  std::vector<PixelLook> looks;    // looks[0]: the form's colour order, values as they are
};

// With `wiring` off every model is laid as its nodes alone, values unchanged; its own colour
// order counts either way, since that is how the FSEQ file stores its channels.
Strip lay_strip(const Placement& placement, bool wiring);

}  // namespace fseq2ws2
