// The WS2 writer round trip: whatever it is given, the file on disk afterwards is either the
// complete new file, byte for byte, or (when the write fails) the old file untouched, and no
// temporary file is left in the folder. Any name the file system accepts must be writable.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/palette.h"
#include "fseq2ws2/formats/ws2_encoder.h"
#include "fuzz_support.h"

// Input: a flags byte (bit 0: an old file is there first; bit 1: the name is Cyrillic, two bytes
// a letter), a name length in bytes, a 16-bit LED count, then the palette (768 bytes, zero-filled
// when short) and the indices; the frame count is what the remaining bytes hold whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fseq2ws2;
  if (size < 4) return 0;
  const bool old_file = data[0] & 1;
  const bool cyrillic = data[0] & 2;
  const std::size_t name_bytes = std::max<std::size_t>(1, data[1]) + (data[0] & 4 ? 256 : 0);
  const std::uint32_t led_count = data[2] | data[3] << 8;
  Palette palette{};
  const std::size_t palette_bytes = std::min<std::size_t>(768, size - 4);
  std::memcpy(palette.data(), data + 4, palette_bytes);
  const std::uint8_t* rest = data + 4 + palette_bytes;
  const std::size_t rest_size = size - 4 - palette_bytes;
  const std::uint32_t frame_count = led_count == 0
                                        ? static_cast<std::uint32_t>(rest_size)
                                        : static_cast<std::uint32_t>(rest_size / led_count);
  const std::vector<std::uint8_t> indices(rest, rest + std::size_t{led_count} * frame_count);

  std::string name;
  while (name.size() + (cyrillic ? 2 : 1) <= name_bytes) name += cyrillic ? "ш" : "a";
  if (name.empty()) name = "a";
  fuzz::clear_scratch();
  const auto path = fuzz::scratch_dir() / name;
  const bool name_fits = name.size() <= 255;
  const std::vector<std::uint8_t> old_bytes = {'o', 'l', 'd', data[0]};
  if (old_file && name_fits) fuzz::write_bytes(path, old_bytes);

  try {
    write_ws2(path.string(), led_count, frame_count, palette, indices);
  } catch (const Error& e) {
    FUZZ_CHECK(!name_fits);  // a folder on a memory file system with room takes any valid name
    FUZZ_CHECK(
        std::string(e.what()).starts_with("Не удалось записать файл «" + path.string() + "»"));
    FUZZ_CHECK(!fuzz::has_temporary_file(fuzz::scratch_dir()));
    return 0;
  }
  FUZZ_CHECK(name_fits);
  FUZZ_CHECK(!fuzz::has_temporary_file(fuzz::scratch_dir()));
  const auto back = fuzz::read_bytes(path);
  FUZZ_CHECK(back.size() == ws2_header_size + indices.size());
  FUZZ_CHECK(std::memcmp(back.data(), "WS2\0", 4) == 0);
  FUZZ_CHECK(read_u32_le(back, 4) == led_count);
  FUZZ_CHECK(read_u32_le(back, 8) == frame_count);
  FUZZ_CHECK(std::memcmp(back.data() + 12, palette.data(), 768) == 0);
  FUZZ_CHECK(std::equal(indices.begin(), indices.end(), back.begin() + ws2_header_size));
  return 0;
}
