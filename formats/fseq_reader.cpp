#include "fseq_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "error.h"

namespace fseq2ws2 {

bool has_fseq_magic(ByteView data) {
  return data.size() >= 4 && data[0] == 'P' && data[1] == 'S' && data[2] == 'E' && data[3] == 'Q';
}

FseqHeader read_fseq_header(ByteView data) {
  if (data.size() < fseq_header_size) {
    throw Error(
        fmt::format("Файл слишком короткий для заголовка FSEQ: {} байт, а нужно не меньше {}",
                    data.size(), fseq_header_size));
  }
  FseqHeader h;
  h.data_offset = static_cast<std::uint16_t>(data[4] | data[5] << 8);
  h.channel_count = read_u32_le(data, 10);
  h.frame_count_file = read_u32_le(data, 14);
  h.step_time = data[18];
  return h;
}

void copy_bounded(ByteView data, std::uint64_t pos, std::span<std::uint8_t> out) {
  std::size_t taken = 0;
  if (pos < data.size()) {
    taken = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), data.size() - pos));
    std::memcpy(out.data(), data.data() + pos, taken);
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(taken), out.end(), std::uint8_t{0});
}

void extract_linear_frame(ByteView data, std::uint64_t src_start, std::uint32_t channel_count,
                          const ColorOrder& order, std::span<std::uint8_t> out) {
  const std::size_t wanted = std::min<std::uint64_t>(out.size(), channel_count);
  copy_bounded(data, src_start, out.first(wanted));
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(wanted), out.end(), std::uint8_t{0});
  to_grb_in_place(out, order);
}

}  // namespace fseq2ws2
