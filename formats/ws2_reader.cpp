/*
 * Turns the raw bytes of a WS2 file into a view of its LED count, frame count, palette and colour
 * indices, rejecting input whose signature or length does not match. The reader class opens the
 * file, parses its bytes and puts the path in front of parse errors. A separate pass over the
 * indices finds which palette entries are in use.
 */
#include "fseq2ws2/formats/ws2_reader.h"

#include <fmt/format.h>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/palette.h"
#include "fseq2ws2/formats/russian_plural.h"
#include "fseq2ws2/formats/ws2_encoder.h"

namespace fseq2ws2 {

namespace {

std::string bytes_text(std::uint64_t n) {
  return fmt::format("{} {}", n, russian_plural(n, "байт", "байта", "байт"));
}

}  // namespace

Ws2View parse_ws2(ByteView bytes) {
  const std::uint8_t magic[4] = {'W', 'S', '2', 0};
  // The size test comes first so that the comparison never reads past the end of a shorter input.
  if (bytes.size() < 4 || !std::equal(magic, magic + 4, bytes.begin())) {
    throw Error(
        bytes.size() < 4
            ? fmt::format("не файл WS2: в нём {}, даже подписи «WS2» нет", bytes_text(bytes.size()))
            : "не файл WS2: он начинается не с подписи «WS2» и нулевого байта");
  }
  if (bytes.size() < ws2_header_size) {
    throw Error(fmt::format("файл WS2 обрезан: в нём {}, а заголовок с палитрой занимает {} байт",
                            bytes_text(bytes.size()), ws2_header_size));
  }
  Ws2View view;
  view.led_count = read_u32_le(bytes, 4);
  view.frame_count = read_u32_le(bytes, 8);
  // Both counts are below 2^32, so the product and the header fit in 64 bits.
  const std::uint64_t index_bytes = std::uint64_t{view.led_count} * view.frame_count;
  // One index byte per LED per frame: 100 LEDs × 3 frames need 300 bytes after the header. The
  // match must be exact, so trailing bytes are refused too.
  const std::uint64_t expected = ws2_header_size + index_bytes;
  const std::uint64_t actual = bytes.size();
  if (actual != expected) {
    const std::string header =
        fmt::format("по заголовку {} LED × {} {}", view.led_count, view.frame_count,
                    russian_plural(view.frame_count, "кадр", "кадра", "кадров"));
    if (actual < expected) {
      throw Error(fmt::format("файл WS2 обрезан: {} в нём должно быть {}, а их {} (на {} меньше)",
                              header, bytes_text(expected), actual, bytes_text(expected - actual)));
    }
    throw Error(fmt::format("файл WS2 повреждён: {} в нём должно быть {}, а их {} (на {} больше)",
                            header, bytes_text(expected), actual, bytes_text(actual - expected)));
  }
  view.palette = PaletteView(bytes.data() + 12, 768);
  // The indices are a window into `bytes`, not a copy, so the caller's buffer must outlive the
  // view.
  view.indices = bytes.subspan(ws2_header_size, index_bytes);
  return view;
}

UsedColours used_colours(ByteView indices) {
  UsedColours result;
  // 64-bit counters cannot wrap back to 0 on a long file and make a used colour look unused.
  std::uint64_t seen[256] = {};
  for (const std::uint8_t i : indices) ++seen[i];
  for (int i = 0; i < 256; ++i) {
    result.used[i] = seen[i] > 0;
    result.count += result.used[i] ? 1 : 0;
  }
  return result;
}

Ws2Reader::Ws2Reader(const std::string& path) : path_(path), file_(path) {
  try {
    // Only parsing is inside the try: an error from opening the file leaves the constructor
    // without the prefix added below.
    view_ = parse_ws2(file_.bytes());
  } catch (const Error& e) {
    throw Error(fmt::format("«{}»: {}", path, e.what()));
  }
}

}  // namespace fseq2ws2
