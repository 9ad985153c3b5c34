/*
 * Decodes the fixed header fields of an FSEQ file, checks its sparse range list, and copies frame
 * bytes out under bounds. The functions hold no state and take the file's bytes on each call.
 * Sparse files go through read_sparse_ranges first: the later steps index by its ranges without
 * checking them again. copy_bounded is the base for frame copies, turning bytes past the file's
 * end into zeros.
 */
#include "fseq2ws2/formats/fseq_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "fseq2ws2/base/error.h"

namespace fseq2ws2 {

bool has_fseq_magic(ByteView data) {
  return data.size() >= 4 && data[0] == 'P' && data[1] == 'S' && data[2] == 'E' && data[3] == 'Q';
}

// Only the length is checked here, not the magic, so callers test that themselves. Multi-byte
// fields are little-endian.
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

std::size_t fseq_index_entries(ByteView data) {
  if (!has_fseq_magic(data) || data.size() < 32 || data[7] != 2) return 0;
  // From v2.1 on the high half of byte 20 carries bits 8-11 of the block count.
  return data[21] + (data[6] >= 1 ? (data[20] >> 4) << 8 : 0);
}

bool has_sparse_ranges(ByteView data) {
  return has_fseq_magic(data) && data.size() >= 32 && data[7] == 2 && data[22] != 0;
}

std::vector<SparseRange> read_sparse_ranges(ByteView data) {
  std::vector<SparseRange> ranges;
  if (!has_sparse_ranges(data)) return ranges;
  const FseqHeader h = read_fseq_header(data);
  // The range list follows the 8-byte index entries: 2 entries and 3 ranges put it at bytes 48 to
  // 66, so data_offset must be at least 66.
  const std::size_t first = 32 + 8 * fseq_index_entries(data);
  const std::size_t end = first + 6 * std::size_t{data[22]};
  if (end > h.data_offset || end > data.size()) {
    throw Error(fmt::format(
        "Список диапазонов каналов файла FSEQ ({} шт., до байта {}) не помещается в заголовок: "
        "данные кадров начинаются с байта {}, а файл длиной {} байт",
        data[22], end, h.data_offset, data.size()));
  }
  auto u24 = [&](std::size_t pos) {
    return static_cast<std::uint32_t>(data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16);
  };
  std::uint64_t sum = 0;
  for (std::size_t pos = first; pos < end; pos += 6) {
    const SparseRange r{u24(pos), u24(pos + 3)};
    // Shown as the user counts channels, from 1.
    if (std::uint64_t{r.first} + r.count > sparse_channel_limit) {
      throw Error(fmt::format(
          "Диапазон каналов {}–{} разреженного файла FSEQ выходит за последний возможный канал {}",
          std::uint64_t{r.first} + 1, std::uint64_t{r.first} + r.count, sparse_channel_limit));
    }
    sum += r.count;
    // Empty ranges place nothing, so they are dropped and cannot trip the overlap check.
    if (r.count != 0) ranges.push_back(r);
  }
  // Sorting a copy keeps the returned list in file order, which place_sparse_frame relies on to
  // match stored bytes to ranges.
  std::vector<SparseRange> sorted = ranges;
  std::sort(sorted.begin(), sorted.end(),
            [](const SparseRange& a, const SparseRange& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const SparseRange& a = sorted[i - 1];
    const SparseRange& b = sorted[i];
    // Ends are exclusive, so ranges that merely touch pass: 0 + 3 against a start of 3.
    if (std::uint64_t{a.first} + a.count > b.first) {
      throw Error(
          fmt::format("Диапазоны каналов разреженного файла FSEQ перекрываются: {}–{} и {}–{}",
                      std::uint64_t{a.first} + 1, std::uint64_t{a.first} + a.count,
                      std::uint64_t{b.first} + 1, std::uint64_t{b.first} + b.count));
    }
  }
  // Equality here means place_sparse_frame consumes exactly one stored frame.
  if (sum != h.channel_count) {
    throw Error(fmt::format(
        "Диапазоны каналов разреженного файла FSEQ вместе дают {} каналов, а в каждом кадре "
        "хранится {}",
        sum, h.channel_count));
  }
  return ranges;
}

// The ranges may be unsorted, hence the maximum: {10, 5} then {0, 3} gives 15. No ranges give 0.
std::uint32_t sparse_channel_space(const std::vector<SparseRange>& ranges) {
  std::uint32_t end = 0;
  for (const SparseRange& r : ranges) end = std::max(end, r.first + r.count);
  return end;
}

void place_sparse_frame(const std::vector<SparseRange>& ranges, const std::uint8_t* stored,
                        std::uint8_t* out, std::size_t out_size) {
  // A frame of no channels (every range empty) may come with no buffer at all.
  if (out_size == 0) return;
  std::memset(out, 0, out_size);
  for (const SparseRange& r : ranges) {
    std::memcpy(out + r.first, stored, r.count);
    stored += r.count;
  }
}

void copy_bounded(ByteView data, std::uint64_t pos, std::span<std::uint8_t> out) {
  std::size_t taken = 0;
  // Testing pos first keeps the unsigned subtraction from wrapping.
  if (pos < data.size()) {
    taken = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), data.size() - pos));
    std::memcpy(out.data(), data.data() + pos, taken);
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(taken), out.end(), std::uint8_t{0});
}

void extract_linear_frame(ByteView data, std::uint64_t src_start, std::uint32_t channel_count,
                          const ColorOrder& order, std::span<std::uint8_t> out) {
  // Capping at channel_count keeps the next frame's bytes out: 6 channels into 9 bytes leaves 3
  // zeros.
  const std::size_t wanted = std::min<std::uint64_t>(out.size(), channel_count);
  copy_bounded(data, src_start, out.first(wanted));
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(wanted), out.end(), std::uint8_t{0});
  to_grb_in_place(out, order);
}

}  // namespace fseq2ws2
