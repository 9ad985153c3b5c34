/*
 * Finds where each colour stands in a named channel order and uses those offsets to rewrite pixels
 * in place as green, red, blue.
 */
#include "color_order.h"

#include <fmt/format.h>

#include "error.h"

namespace fseq2ws2 {

// The match is exact, so "rgb" throws. The fields are offsets of green, red and blue in that
// sequence: "BRG" gives {2, 1, 0}.
ColorOrder parse_color_order(std::string_view text) {
  for (std::string_view order : color_orders) {
    if (order == text) {
      return ColorOrder{static_cast<std::uint8_t>(order.find('G')),
                        static_cast<std::uint8_t>(order.find('R')),
                        static_cast<std::uint8_t>(order.find('B'))};
    }
  }
  throw Error(fmt::format("Неизвестная цветовая схема: «{}» (допустимы RGB, GRB, RBG, BRG, BGR, GBR)",
                          text));
}

void to_grb_in_place(std::span<std::uint8_t> pixels, const ColorOrder& order) {
  if (order.identity()) return;
  // Whole pixels only: of 8 bytes the last 2 stay as they are.
  const std::size_t n = pixels.size() / 3 * 3;
  std::uint8_t* p = pixels.data();
  for (std::size_t i = 0; i < n; i += 3) {
    // Copied first, since writing p[i] would destroy a byte still to be read.
    const std::uint8_t src[3] = {p[i], p[i + 1], p[i + 2]};
    p[i] = src[order.green];
    p[i + 1] = src[order.red];
    p[i + 2] = src[order.blue];
  }
}

std::vector<std::uint8_t> reorder_pixel(std::span<const std::uint8_t> data,
                                        std::string_view from_order, std::string_view to_order) {
  std::vector<std::uint8_t> out(data.begin(), data.end());
  if (from_order == to_order) return out;
  to_grb_in_place(out, parse_color_order(from_order));
  return out;
}

}  // namespace fseq2ws2
