/*
 * Serialises a show as one flat byte stream: fixed header, palette, then the indices as given. The
 * header writer stands apart so that a caller can send indices in parts after it, while the path
 * version runs the same encoder into an AtomicFile.
 */
#include "fseq2ws2/formats/ws2_encoder.h"

#include <cstring>

#include "fseq2ws2/base/atomic_file.h"
#include "fseq2ws2/base/palette.h"

namespace fseq2ws2 {

void encode_ws2_header(ByteSink& sink, std::uint32_t led_count, std::uint32_t frame_count,
                       const Palette& palette_rgb) {
  std::uint8_t header[ws2_header_size];
  header[0] = 'W', header[1] = 'S', header[2] = '2', header[3] = 0;
  put_u32_le(header + 4, led_count);
  put_u32_le(header + 8, frame_count);
  // The palette fills the header exactly: 12 bytes of fields + 256 x 3 = 780.
  std::memcpy(header + 12, palette_rgb.data(), palette_rgb.size());
  sink.write(header);
}

void encode_ws2(ByteSink& sink, std::uint32_t led_count, std::uint32_t frame_count,
                const Palette& palette_rgb, std::span<const std::uint8_t> indices) {
  encode_ws2_header(sink, led_count, frame_count, palette_rgb);
  sink.write(indices);
}

void write_ws2(const std::string& path, std::uint32_t led_count, std::uint32_t frame_count,
               const Palette& palette_rgb, std::span<const std::uint8_t> indices) {
  AtomicFile file(path);
  encode_ws2(file, led_count, frame_count, palette_rgb, indices);
  // Reached only when every write succeeded; a throw above skips it.
  file.commit();
}

}  // namespace fseq2ws2
