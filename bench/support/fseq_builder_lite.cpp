/*
 * Writes a fixed 32-byte header and then the frame bytes unchanged, ending the process if the file
 * cannot be written.
 */
#include "fseq_builder_lite.h"

#include <cstdio>
#include <cstdlib>

namespace fseq2ws2::bench {

void write_fseq(const std::string& path, std::uint32_t channel_count, std::uint32_t frame_count,
                const std::vector<std::uint8_t>& frames) {
  std::uint8_t header[32] = {'P', 'S', 'E', 'Q', 32, 0, 0, 2, 32, 0};
  // Both counts go in low byte first: 9216 channels (0x2400) become 00 24 00 00 at bytes 10 to 13.
  for (int i = 0; i < 4; ++i) {
    header[10 + i] = static_cast<std::uint8_t>(channel_count >> (8 * i));
    header[14 + i] = static_cast<std::uint8_t>(frame_count >> (8 * i));
  }
  header[18] = 25;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(header, 1, 32, f) != 32 ||
      std::fwrite(frames.data(), 1, frames.size(), f) != frames.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace fseq2ws2::bench
