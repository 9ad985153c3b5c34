#pragma once
// A WS2 file read back and checked: the magic, the header, and a size of exactly header and
// palette plus one index per LED per frame. Every byte a view hands out lies inside the file.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "fseq2ws2/base/bytes.h"
#include "fseq2ws2/base/mapped_file.h"
#include "fseq2ws2/base/palette.h"

namespace fseq2ws2 {

// An all-black palette, for a view that has not been read yet.
inline constexpr Palette black_palette{};

struct Ws2View {
  std::uint32_t led_count = 0;
  std::uint32_t frame_count = 0;
  PaletteView palette{black_palette};  // 256 x red, green, blue
  ByteView indices;                    // led_count x frame_count, frame after frame

  ByteView frame(std::uint64_t f) const { return indices.subspan(f * led_count, led_count); }
};

// Throws Error with the reason, in words a user can act on, when `bytes` are not a whole WS2
// file: too short for the header, another magic, or a size that is not the header's.
Ws2View parse_ws2(ByteView bytes);

// The 256 flags of the palette entries some index uses, and their count.
struct UsedColours {
  std::array<bool, 256> used{};
  int count = 0;
};
UsedColours used_colours(ByteView indices);

// A WS2 file on disk, mapped where the system allows. Throws Error naming the path when it
// cannot be read or fails the checks of parse_ws2.
class Ws2Reader {
 public:
  explicit Ws2Reader(const std::string& path);
  const Ws2View& view() const { return view_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  MappedFile file_;
  Ws2View view_;
};

}  // namespace fseq2ws2
