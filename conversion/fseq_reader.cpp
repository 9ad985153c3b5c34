/*
 * Reads a file into memory, decodes the fixed FSEQ header fields and cuts single frames out of the
 * channel data. Bytes that a frame wants beyond the end of the data come out as zeros, so a
 * truncated file yields black instead of a failure.
 */
#include "fseq_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "error.h"
#include "memory_budget.h"

namespace fseq2ws2 {

namespace {
// Little-endian: 75 07 00 00 in hex is 1909. Widening before the shift keeps a high top byte out
// of the sign bit of int. The caller must make sure that four bytes exist at pos.
std::uint32_t read_u32(ByteView data, std::size_t pos) {
  return static_cast<std::uint32_t>(data[pos]) | static_cast<std::uint32_t>(data[pos + 1]) << 8 |
         static_cast<std::uint32_t>(data[pos + 2]) << 16 |
         static_cast<std::uint32_t>(data[pos + 3]) << 24;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

bool has_fseq_magic(ByteView data) {
  return data.size() >= 4 && data[0] == 'P' && data[1] == 'S' && data[2] == 'E' && data[3] == 'Q';
}

// The length test has to come before the reads at fixed positions. The magic is not tested here;
// has_fseq_magic does that.
FseqHeader read_fseq_header(ByteView data) {
  if (data.size() < fseq_header_size) {
    throw Error(
        fmt::format("Файл слишком короткий для заголовка FSEQ: {} байт, а нужно не меньше {}",
                    data.size(), fseq_header_size));
  }
  FseqHeader h;
  h.data_offset = static_cast<std::uint16_t>(data[4] | data[5] << 8);
  h.channel_count = read_u32(data, 10);
  h.frame_count_file = read_u32(data, 14);
  h.step_time = data[18];
  return h;
}

void copy_bounded(ByteView data, std::uint64_t pos, std::span<std::uint8_t> out) {
  std::size_t taken = 0;
  // Subtracting only after this test avoids unsigned wrap-around. With 10 bytes of data, pos 8 and
  // room for 6, 2 are copied and 4 zeroed.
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
  // Zeroed before the reordering, which works on whole pixels and may move a padding byte inside a
  // pixel that channel_count cuts short.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(wanted), out.end(), std::uint8_t{0});
  to_grb_in_place(out, order);
}

Bytes read_whole_file(const std::string& path) {
  std::error_code ec;
  // On Linux fopen can open a folder for reading and only the read fails, so it is caught here
  // with a clearer message.
  if (std::filesystem::is_directory(path, ec)) {
    throw Error(fmt::format("Не удалось прочитать файл «{}»: это папка, а не файл", path));
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    throw Error(fmt::format("Не удалось открыть файл «{}»: {}", path, describe_errno(errno)));
  }
  // Read straight into a buffer sized from the file system; a file that grows meanwhile is read
  // on to its end.
  Bytes data;
  const auto size = std::filesystem::file_size(path, ec);
  // A file beyond the memory the process may still take would be read into swap or end in an
  // out-of-memory kill (a control group's limit is not seen by the allocator); refuse it first.
  if (const std::uint64_t available = available_memory_bytes(); !ec && size > available) {
    // The need is rounded up and the available memory down, so the message cannot show a need
    // smaller than what is available.
    throw Error(fmt::format(
        "Недостаточно памяти, чтобы прочитать файл «{}»: он занимает около {} МБ, а доступно около "
        "{} МБ",
        path, (size + (1u << 20) - 1) >> 20, available >> 20));
  }
  // If the size is unknown the buffer starts empty and the loop below reads the whole file.
  data.resize(ec ? 0 : static_cast<std::size_t>(size));
  std::size_t got = std::fread(data.data(), 1, data.size(), file.get());
  data.resize(got);
  std::uint8_t chunk[1 << 16];
  // Reading exactly the expected size does not set end-of-file, so at least one more read follows;
  // it finds the end or the bytes added meanwhile.
  while (!std::ferror(file.get()) && !std::feof(file.get())) {
    const std::size_t more = std::fread(chunk, 1, sizeof chunk, file.get());
    data.insert(data.end(), chunk, chunk + more);
  }
  if (std::ferror(file.get())) {
    throw Error(fmt::format("Не удалось прочитать файл «{}»: {}", path, describe_errno(errno)));
  }
  return data;
}

}  // namespace fseq2ws2
