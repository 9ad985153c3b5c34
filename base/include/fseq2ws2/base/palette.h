#pragma once
// A palette as a WS2 file holds it and every stage hands it on, from the palette builders to the
// file, the meters and the preview: 256 entries of red, green and blue, 3 bytes each; entries a
// palette does not use are black.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fseq2ws2 {

inline constexpr std::size_t palette_entries = 256;
using Palette = std::array<std::uint8_t, 3 * palette_entries>;
// A palette where it lies: in a Palette, or in a WS2 file read in place.
using PaletteView = std::span<const std::uint8_t, 3 * palette_entries>;

}  // namespace fseq2ws2
