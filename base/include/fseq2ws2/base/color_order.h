#pragma once
// Colour orders of FSEQ channels ("RGB", "GRB", "RBG", "BRG", "BGR", "GBR") and the conversion
// of pixels into the green, red, blue order the LED strips take.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace fseq2ws2 {

inline constexpr std::array<std::string_view, 6> color_orders = {"RGB", "GRB", "RBG",
                                                                 "BRG", "BGR", "GBR"};

// Where green, red and blue stand within one source pixel.
struct ColorOrder {
  std::uint8_t green = 0, red = 1, blue = 2;
  bool identity() const { return green == 0 && red == 1 && blue == 2; }
};

// Red, green, blue as they stand.
inline constexpr ColorOrder rgb_order{.green = 1, .red = 0, .blue = 2};

// Throws Error for a text that is not one of the six orders.
ColorOrder parse_color_order(std::string_view text);

// Reorders whole pixels in place from `order` to GRB.
void to_grb_in_place(std::span<std::uint8_t> pixels, const ColorOrder& order);

// A new buffer of the same length as `data`, every pixel turned from `from_order` into GRB;
// `data` unchanged when the orders are equal. Throws Error for an unknown order.
std::vector<std::uint8_t> reorder_pixel(std::span<const std::uint8_t> data,
                                        std::string_view from_order,
                                        std::string_view to_order = "GRB");

}  // namespace fseq2ws2
