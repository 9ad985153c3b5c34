#pragma once
// How a controller port drives a model's pixels, as xLights keeps it in the model's
// ControllerConnection element. None of it is in the FSEQ data: the controller applies it when
// it lights the string, and for a strip played from a WS2 file the player is that controller,
// so the converter bakes it into the strip.
#include <array>
#include <cstdint>
#include <string>

#include "fseq2ws2/layout/xlights_models.h"

namespace fseq2ws2 {

struct Wiring {
  std::int64_t null_nodes = 0;      // black pixels on the wire before the model's first node
  std::int64_t end_null_nodes = 0;  // and after its last
  std::int64_t group_count = 1;     // pixels on the wire that each node lights
  // The model's pixels on the wire run from its last to its first (after the zig-zag).
  bool reverse = false;
  // Every second whole run of this many pixels on the wire runs backwards (after grouping).
  std::int64_t zig_zag = 0;
  std::int64_t brightness = 100;  // percent of each colour channel's value
  double gamma = 1.0;
  std::string color_order;  // the port's wire order: the player's business, only listed

  // Whether any setting moves, repeats or changes a pixel.
  bool shapes_strip() const {
    return null_nodes > 0 || end_null_nodes > 0 || group_count > 1 || reverse || zig_zag > 0;
  }
  bool changes_values() const { return brightness != 100 || gamma != 1.0; }
};

// The settings a ControllerConnection element's attributes give; absent or unreadable values
// keep their defaults, as xLights treats them.
Wiring read_wiring(const LayoutElement& connection);

// value = 255 * (brightness / 100) * (c / 255) ^ gamma, rounded, for every channel value c.
std::array<std::uint8_t, 256> value_table(std::int64_t brightness, double gamma);

}  // namespace fseq2ws2
