#pragma once
// The strip as the controller lights it: the RGB pixel models back to back from LED 0 on, in the
// order of their first channels, each with its port's wiring (null pixels before and after it,
// grouped, reversed or zig-zagged nodes) and its look (the colour order its channels are stored
// in, the port's brightness and gamma).
#include <cstdint>
#include <string>
#include <vector>

#include "pixel_map.h"
#include "placement.h"

namespace fseq2ws2 {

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

// The first `num_leds` LEDs of the strip; entries point into the placement's intervals, which
// must outlive the map and stay where they are. Throws Error when num_leds is negative.
PixelMap strip_pixel_map(const Strip& strip, const Placement& placement, std::int64_t num_leds);

}  // namespace fseq2ws2
