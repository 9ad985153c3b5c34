// WS2 files read back: any bytes are either refused with a reason or taken as exactly the file
// their header describes, and a file that is taken gives its figures and a preview picture that
// decodes to the promised size, with every frame row showing the palette colours of its frame.
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/formats/ws2_power.h"
#include "fseq2ws2/formats/ws2_preview.h"
#include "fseq2ws2/formats/ws2_reader.h"
#include "fuzz_support.h"

// Input: the WS2 file's bytes. The frame time and the row limit come from the LED count's last
// byte so that the time scale meets short and long steps alike.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fseq2ws2;
  const ByteView bytes(data, size);
  Ws2View v;
  try {
    v = parse_ws2(bytes);
  } catch (const Error&) {
    const bool whole = size >= 780 && std::memcmp(data, "WS2", 4) == 0 &&
                       size == 780 + std::uint64_t{read_u32_le(bytes, 4)} * read_u32_le(bytes, 8);
    FUZZ_CHECK(!whole);
    return 0;
  }
  FUZZ_CHECK(size == 780 + std::uint64_t{v.led_count} * v.frame_count);
  FUZZ_CHECK(v.indices.data() == data + 780);

  const PowerFigures power = show_power(v.palette, v.led_count, v.indices);
  FUZZ_CHECK(power.peak_ma <= 60.0 * v.led_count + 1e-6);
  FUZZ_CHECK(power.average_ma <= power.peak_ma + 1e-6);
  FUZZ_CHECK(power.frames == (v.led_count == 0 ? 0 : v.frame_count));

  const PreviewOptions options{.step_ms = 1u + data[4] % 200u * 5u, .max_rows = 1u + data[5]};
  PreviewShape shape;
  try {
    shape = preview_shape(v, options);
  } catch (const Error&) {
    FUZZ_CHECK(v.led_count == 0 || v.frame_count == 0);
    return 0;
  }
  // Wide files are cut short: the picture of a few rows is all this checks.
  if (std::uint64_t{shape.width} * shape.height > (std::uint64_t{1} << 22)) return 0;
  MemorySink sink;
  encode_preview_png(sink, v, options);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  FUZZ_CHECK(png_image_begin_read_from_memory(&image, sink.bytes().data(), sink.bytes().size()));
  FUZZ_CHECK(image.width == shape.width && image.height == shape.height);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  FUZZ_CHECK(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  FUZZ_CHECK(shape.rows <= options.max_rows);
  for (std::uint32_t r = 0; r < shape.rows; ++r) {
    const ByteView frame = v.frame(r * shape.frames_per_row);
    for (std::uint32_t l = 0; l < v.led_count; ++l) {
      const std::uint8_t* p = &rgb[(std::size_t{shape.top + r} * shape.width + shape.left + l) * 3];
      FUZZ_CHECK(std::memcmp(p, &v.palette[3 * std::size_t{frame[l]}], 3) == 0);
    }
  }
  return 0;
}
