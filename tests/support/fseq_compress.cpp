/*
 * Builds FSEQ v2 files in memory, their blocks compressed by zstd or zlib. The sizes of the index,
 * range table and variable header are settled first, since they fix the data offset; that prefix
 * is then allocated as zeros and filled in place. Blocks are compressed one by one and appended,
 * and each one's start frame and length go back into the index. The uncompressed sparse builder
 * reuses the same prefix.
 */
#include "fseq_compress.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <string>

namespace fseq2ws2::testing {

namespace {
void put_u24_le(Bytes& b, std::size_t pos, std::uint32_t v) {
  for (int i = 0; i < 3; ++i) b[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes compress_zstd(const std::uint8_t* data, std::size_t size, bool content_size) {
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  // One-shot compression knows the input size and records it by default, so leaving it out takes
  // an explicit 0.
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, content_size ? 1 : 0);
  Bytes out(ZSTD_compressBound(size));
  const std::size_t got = ZSTD_compress2(cctx.get(), out.data(), out.size(), data, size);
  // zstd returns errors in the size value itself, so this check must precede the resize.
  kit_check(!ZSTD_isError(got), std::string("zstd: ") + ZSTD_getErrorName(got));
  out.resize(got);
  return out;
}

Bytes compress_zlib(const std::uint8_t* data, std::size_t size) {
  uLongf out_size = compressBound(static_cast<uLong>(size));
  Bytes out(out_size);
  const int rc = compress2(out.data(), &out_size, data, static_cast<uLong>(size), 6);
  kit_check(rc == Z_OK, "zlib: compress2 failed");
  out.resize(out_size);
  return out;
}
}  // namespace

Bytes compress_block(Codec codec, const std::uint8_t* data, std::size_t size,
                     bool zstd_content_size) {
  return codec == Codec::zstd ? compress_zstd(data, size, zstd_content_size)
                              : compress_zlib(data, size);
}

Bytes make_compressed_fseq(std::uint32_t channel_count, std::uint32_t frame_count,
                           const Bytes& frames, const CompressedLayout& layout) {
  const std::size_t entries = layout.block_starts.size() + layout.spare_entries;
  kit_check(entries <= (layout.minor_version >= 1 ? 4095u : 255u),
            "too many blocks for v2." + std::to_string(layout.minor_version));
  const std::string note = "fseq2ws2 tests";
  Bytes variable = {static_cast<std::uint8_t>(note.size() + 5), 0, 's', 'p'};
  variable.insert(variable.end(), note.begin(), note.end());
  variable.push_back(0);

  const std::size_t index_end = 32 + 8 * entries;
  const std::size_t ranges_end = index_end + 6 * layout.sparse_ranges.size();
  // Rounds up to a multiple of 4: one entry and no ranges give ranges_end 40, the variable header
  // is 19 bytes, and (40 + 19 + 3) / 4 * 4 is 60.
  const std::size_t data_offset = (ranges_end + variable.size() + 3) / 4 * 4;
  kit_check(data_offset <= 0xffffu, "data offset beyond 16 bits");

  Bytes b(data_offset, 0);
  b[0] = 'P', b[1] = 'S', b[2] = 'E', b[3] = 'Q';
  put_u16_le(b, 4, static_cast<std::uint16_t>(data_offset));
  b[6] = layout.minor_version;
  b[7] = 2;
  put_u16_le(b, 8, static_cast<std::uint16_t>(ranges_end));
  put_u32_le(b, 10, channel_count);
  put_u32_le(b, 14, frame_count);
  b[18] = 25;
  // The top four bits of the entry count share this byte with the codec: 300 zstd entries give
  // 0x11 here and 44 in the next byte.
  b[20] = static_cast<std::uint8_t>(static_cast<unsigned>(layout.codec) | (entries >> 8) << 4);
  b[21] = static_cast<std::uint8_t>(entries & 0xff);
  b[22] = static_cast<std::uint8_t>(layout.sparse_ranges.size());
  for (std::size_t r = 0; r < layout.sparse_ranges.size(); ++r) {
    put_u24_le(b, index_end + 6 * r, layout.sparse_ranges[r].first);
    put_u24_le(b, index_end + 6 * r + 3, layout.sparse_ranges[r].second);
  }
  std::copy(variable.begin(), variable.end(), b.begin() + static_cast<std::ptrdiff_t>(ranges_end));

  const auto& starts = layout.block_starts;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // Starts beyond the stored frames clamp to their end, so such blocks compress empty input.
    const std::size_t from =
        std::min<std::size_t>(std::size_t{starts[i]} * channel_count, frames.size());
    const std::size_t to =
        i + 1 < starts.size()
            ? std::min<std::size_t>(std::size_t{starts[i + 1]} * channel_count, frames.size())
            : frames.size();
    Bytes block;
    const std::size_t pieces = std::max<std::size_t>(1, layout.zstd_frames_per_block);
    for (std::size_t p = 0; p < pieces; ++p) {
      // Cuts by bytes, not whole frames: 10 bytes in 3 pieces split at 0, 3, 6 and 10, without gap
      // or overlap.
      const std::size_t a = from + (to - from) * p / pieces;
      const std::size_t z = from + (to - from) * (p + 1) / pieces;
      const Bytes part =
          compress_block(layout.codec, frames.data() + a, z - a, layout.zstd_content_size);
      block.insert(block.end(), part.begin(), part.end());
    }
    // The length is known only after compression. Spare entries are not visited and stay zero from
    // the allocation.
    put_u32_le(b, index_entry_pos(i), starts[i]);
    put_u32_le(b, index_entry_pos(i) + 4, static_cast<std::uint32_t>(block.size()));
    b.insert(b.end(), block.begin(), block.end());
  }
  b.insert(b.end(), layout.extra_data.begin(), layout.extra_data.end());
  return b;
}

// 10 frames every 4 give 0, 4, 8; no frames give an empty list. `every` must be above 0, as f
// advances by it.
std::vector<std::uint32_t> block_starts_every(std::uint32_t frame_count, std::uint32_t every) {
  std::vector<std::uint32_t> starts;
  for (std::uint32_t f = 0; f < frame_count; f += every) starts.push_back(f);
  return starts;
}

// Blocks lie back to back from the data offset, so the lengths of the earlier entries add up to
// the position.
std::size_t block_pos(const Bytes& file, std::size_t entry) {
  std::size_t pos = file[4] | file[5] << 8;
  for (std::size_t e = 0; e < entry; ++e) pos += get_u32_le(file, index_entry_pos(e) + 4);
  return pos;
}

Bytes make_plain_sparse(std::uint32_t channels, std::uint32_t frame_count, const Bytes& frames,
                        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
  // Without entries or frames this yields the prefix alone, so the frames appended below start
  // exactly at its data offset. Byte 20 still holds the default codec and has to be cleared.
  Bytes file = make_compressed_fseq(channels, frame_count, {},
                                    {.block_starts = {}, .sparse_ranges = ranges});
  file[20] = 0;
  file[21] = 0;
  file.insert(file.end(), frames.begin(), frames.end());
  return file;
}

}  // namespace fseq2ws2::testing
