/*
 * Turns pixels of three bytes into green, red, blue order. A name is parsed into the position each
 * colour has in a source pixel, and those positions select a loop that rewrites the buffer in
 * place.
 */
#include "fseq2ws2/base/color_order.h"

#include <fmt/format.h>

#include "fseq2ws2/base/error.h"

namespace fseq2ws2 {

ColorOrder parse_color_order(std::string_view text) {
  for (std::string_view order : color_orders) {
    if (order == text) {
      // Each field is the letter's index in the name: "BRG" gives green 2, red 1, blue 0.
      return ColorOrder{static_cast<std::uint8_t>(order.find('G')),
                        static_cast<std::uint8_t>(order.find('R')),
                        static_cast<std::uint8_t>(order.find('B'))};
    }
  }
  throw Error(fmt::format(
      "Неизвестная цветовая схема: «{}» (допустимы RGB, GRB, RBG, BRG, BGR, GBR)", text));
}

namespace {
// One loop per order, with the positions known at compile time: this runs over every byte of
// every frame, and fixed positions let the compiler turn it into plain shuffles.
template <int G, int R, int B>
void permute(std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 3) {
    // The pixel is copied first because source and destination are the same bytes; writing p[i]
    // directly would lose a value still to be read.
    const std::uint8_t src[3] = {p[i], p[i + 1], p[i + 2]};
    p[i] = src[G];
    p[i + 1] = src[R];
    p[i + 2] = src[B];
  }
}
}  // namespace

void to_grb_in_place(std::span<std::uint8_t> pixels, const ColorOrder& order) {
  // Rounds down to whole pixels: of 10 bytes, 9 are reordered and the last stays as it was.
  const std::size_t n = pixels.size() / 3 * 3;
  std::uint8_t* p = pixels.data();
  // Packs the three positions into one base-3 number. BRG gives 2 * 9 + 1 * 3 + 0 = 21, which
  // selects permute<2, 1, 0>.
  switch (order.green * 9 + order.red * 3 + order.blue) {
    case 0 * 9 + 1 * 3 + 2:
      return;  // already GRB
    case 1 * 9 + 0 * 3 + 2:
      return permute<1, 0, 2>(p, n);  // RGB
    case 2 * 9 + 0 * 3 + 1:
      return permute<2, 0, 1>(p, n);  // RBG
    case 2 * 9 + 1 * 3 + 0:
      return permute<2, 1, 0>(p, n);  // BRG
    case 1 * 9 + 2 * 3 + 0:
      return permute<1, 2, 0>(p, n);  // BGR
    case 0 * 9 + 2 * 3 + 1:
      return permute<0, 2, 1>(p, n);  // GBR
    // Reached by positions that match none of the six orders, such as a repeated one. Each must
    // still be 0 to 2, since it indexes src.
    default:
      for (std::size_t i = 0; i < n; i += 3) {
        const std::uint8_t src[3] = {p[i], p[i + 1], p[i + 2]};
        p[i] = src[order.green];
        p[i + 1] = src[order.red];
        p[i + 2] = src[order.blue];
      }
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
