#pragma once
// The entries the quantiser's stages make and refine: red, green, blue, 3 bytes an entry, as many
// as made so far (1 to 256). ColourMap hands them on as a Palette.
#include <cstdint>
#include <vector>

namespace fseq2ws2::quant {

using Entries = std::vector<std::uint8_t>;

}  // namespace fseq2ws2::quant
