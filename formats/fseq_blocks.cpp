#include "fseq_blocks.h"

// ZSTD_decompressBound sits in zstd's experimental section; the shared library exports it.
#define ZSTD_STATIC_LINKING_ONLY
#include <fmt/format.h>
#include <zstd.h>

#include <algorithm>
#include <new>
#include <vector>

#include "codec_texts.h"
#include "fseq2ws2/base/error.h"

namespace fseq2ws2 {

namespace {

constexpr std::size_t v2_header_size = 32;
constexpr std::size_t index_entry_size = 8;

// No zstd frame can give more than 32768 bytes per stored byte: its densest form is a 4-byte
// RLE block (3-byte header, 1 byte) standing for a full 128 KiB block.
constexpr std::uint64_t zstd_max_ratio = 32768;
// Deflate's limit is 1032:1 (a 258-byte match in 2 bits); the zlib wrapper only adds bytes.
constexpr std::uint64_t zlib_max_ratio = 1032;

std::string describe(const Block& b) {
  return fmt::format("Сжатый блок {} (кадров {}, начиная с кадра {})", b.entry, b.frames,
                     b.first_frame);
}

// The most bytes the block's data can decode to, from the codec's limits and, for zstd, from the
// frame and block headers. Throws when zstd cannot even read those headers.
std::uint64_t decoded_bound(unsigned compression, const Block& b, ByteView src) {
  if (compression == compression_zlib) return b.src_size * zlib_max_ratio;
  const unsigned long long bound = ZSTD_decompressBound(src.data(), src.size());
  if (bound == ZSTD_CONTENTSIZE_ERROR) {
    fail_block(b, "не распаковывается (zstd: кадры блока повреждены или обрезаны)");
  }
  // A frame header may announce any content size; the stored bytes still cap what it can give.
  return std::min<std::uint64_t>(bound, b.src_size * zstd_max_ratio);
}

}  // namespace

void fail_block(const Block& b, const std::string& reason) {
  throw Error(describe(b) + ": " + reason);
}

std::string too_few_text(std::uint64_t got, std::uint64_t needed) {
  return fmt::format("распаковывается в {} байт, а его кадрам нужно {}", got, needed);
}

std::string too_many_text(std::uint64_t needed) {
  return fmt::format("распаковывается больше чем в {} байт, нужных его кадрам", needed);
}

unsigned compression_of(ByteView file) {
  const unsigned compression = file[20] & 0x0f;
  if (compression != compression_zstd && compression != compression_zlib) {
    throw Error(fmt::format(
        "Файл FSEQ сжат неизвестным способом (тип сжатия {}): понятны только 0 — без сжатия, "
        "1 — zstd и 2 — zlib",
        compression));
  }
  return compression;
}

// Reads the index and lays every used block out in the file and in the output, before anything
// is allocated. Throws Error for an index that cannot be right; a block that cannot be right
// ends the list, marked doomed.
std::vector<Block> plan_blocks(ByteView data, unsigned compression, std::uint64_t wanted) {
  const FseqHeader h = read_fseq_header(data);
  // The block count and the sparse range count stand in the fixed part of a v2 header.
  if (data.size() < v2_header_size) {
    throw Error(
        fmt::format("Файл FSEQ сжат, но короче заголовка версии 2: {} байт, а нужно не меньше {}",
                    data.size(), v2_header_size));
  }
  const std::size_t entries = fseq_index_entries(data);
  const std::size_t index_end = v2_header_size + entries * index_entry_size;
  if (index_end > data.size()) {
    throw Error(fmt::format(
        "Индекс сжатых блоков файла FSEQ ({} записей, до байта {}) не помещается в файл длиной "
        "{} байт",
        entries, index_end, data.size()));
  }
  if (index_end > h.data_offset) {
    throw Error(fmt::format(
        "Индекс сжатых блоков файла FSEQ ({} записей) заканчивается на байте {}, а данные кадров "
        "начинаются раньше, с байта {}",
        entries, index_end, h.data_offset));
  }

  std::vector<Block> blocks;
  std::uint64_t src = h.data_offset;
  for (std::size_t e = 0; e < entries; ++e) {
    const std::size_t pos = v2_header_size + e * index_entry_size;
    Block b;
    b.entry = e;
    b.first_frame = read_u32_le(data, pos);
    b.src_size = read_u32_le(data, pos + 4);
    if (b.src_size == 0) continue;  // an unused spare entry
    b.src = src;
    src += b.src_size;
    if (blocks.empty() && b.first_frame != 0) {
      // Frames before the first block would have no data at all: the index is damaged.
      throw Error(
          fmt::format("Сжатый блок {} (с кадра {}): первый блок должен начинаться с кадра 0",
                      b.entry, b.first_frame));
    }
    if (!blocks.empty() && b.first_frame < blocks.back().first_frame) {
      throw Error(
          fmt::format("Сжатый блок {} (с кадра {}): начинается раньше предыдущего блока (кадр {})",
                      b.entry, b.first_frame, blocks.back().first_frame));
    }
    blocks.push_back(b);
  }
  if (blocks.empty()) return blocks;

  std::uint64_t dst = h.data_offset;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    Block& b = blocks[i];
    b.last = i + 1 == blocks.size();
    // The last block runs up to the header's frame count; one starting at or past it holds none.
    const std::uint64_t end_frame = b.last
                                        ? std::max<std::uint64_t>(h.frame_count_file, b.first_frame)
                                        : blocks[i + 1].first_frame;
    b.frames = end_frame - b.first_frame;
    b.needed = b.frames * h.channel_count;
    b.take = b.needed;
    if (b.first_frame >= wanted && i > 0) {
      // The run needs none of this block's frames nor any after it.
      blocks.resize(i);
      break;
    }
    if (end_frame > wanted) {
      b.cut = true;
      b.take = (std::max<std::uint64_t>(wanted, b.first_frame) - b.first_frame) * h.channel_count;
    }
    b.dst = dst;
    try {
      if (b.src + b.src_size > data.size()) {
        fail_block(b, fmt::format("выходит за конец файла: занимает байты {}–{}, а в файле {} байт",
                                  b.src, b.src + b.src_size - 1, data.size()));
      }
      const std::uint64_t bound = decoded_bound(compression, b, data.subspan(b.src, b.src_size));
      if (b.last) {
        // A header may announce more frames than were stored: the last block then gives fewer,
        // and only what it can give is set aside.
        b.room = std::min(b.take, bound);
      } else {
        if (b.take > bound) {
          fail_block(b, fmt::format("его {} байт сжатых данных распаковываются не больше чем в {} "
                                    "байт, а его кадрам нужно {}",
                                    b.src_size, bound, b.take));
        }
        b.room = b.take;
      }
    } catch (const Error&) {
      // An earlier block may be broken too (a wrong length shifts every later block): it is
      // decoded first, so the message names the first block that is wrong. Nothing after this
      // one is needed.
      b.doomed = std::current_exception();
      b.room = 0;
      blocks.resize(i + 1);
      break;
    }
    dst += b.room;
  }
  return blocks;
}

void BlockStream::DctxFree::operator()(ZSTD_DCtx_s* d) const { ZSTD_freeDCtx(d); }

BlockStream::BlockStream(unsigned compression) : compression_(compression) {}

BlockStream::~BlockStream() {
  if (zlib_ready_) inflateEnd(&zs_);
}

void BlockStream::start(const Block& b, ByteView src) {
  block_ = &b;
  ended_ = false;
  if (compression_ == compression_zstd) {
    if (!dctx_) {
      dctx_.reset(ZSTD_createDCtx());
      if (!dctx_) throw std::bad_alloc();
    }
    ZSTD_DCtx_reset(dctx_.get(), ZSTD_reset_session_only);
    in_ = src.data();
    in_size_ = src.size();
    in_pos_ = 0;
  } else {
    if (!zlib_ready_) {
      zs_ = z_stream{};
      if (inflateInit(&zs_) != Z_OK) throw std::bad_alloc();
      zlib_ready_ = true;
    } else {
      inflateReset(&zs_);
    }
    zs_.next_in = const_cast<Bytef*>(src.data());
    zs_.avail_in = static_cast<uInt>(src.size());  // an index length is 32 bits
  }
}

std::size_t BlockStream::take(std::uint8_t* out, std::size_t n) {
  if (ended_ || n == 0) return 0;
  return compression_ == compression_zstd ? take_zstd(out, n) : take_zlib(out, n);
}

std::uint64_t BlockStream::skip(std::uint64_t n) {
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 18)));
  std::uint64_t done = 0;
  while (done < n && !ended_) {
    done += take(scratch.data(),
                 static_cast<std::size_t>(std::min<std::uint64_t>(scratch.size(), n - done)));
  }
  return done;
}

std::size_t BlockStream::take_zstd(std::uint8_t* out, std::size_t n) {
  ZSTD_outBuffer to{out, n, 0};
  ZSTD_inBuffer in{in_, in_size_, in_pos_};
  while (to.pos < to.size) {
    const std::size_t in_before = in.pos, out_before = to.pos;
    const std::size_t left = ZSTD_decompressStream(dctx_.get(), &to, &in);
    in_pos_ = in.pos;
    if (ZSTD_isError(left)) {
      fail_block(*block_, fmt::format("не распаковывается (zstd: {})", zstd_error_text(left)));
    }
    if (in.pos == in.size && left == 0) {
      ended_ = true;
      break;
    }
    if (in.pos == in_before && to.pos == out_before) {
      fail_block(*block_, "не распаковывается (zstd: кадры блока повреждены или обрезаны)");
    }
  }
  return to.pos;
}

std::size_t BlockStream::take_zlib(std::uint8_t* out, std::size_t n) {
  zs_.next_out = out;
  zs_.avail_out = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
  const uInt asked = zs_.avail_out;
  while (zs_.avail_out > 0) {
    const int rc = inflate(&zs_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      if (zs_.avail_in != 0) {
        fail_block(*block_,
                   fmt::format("не распаковывается (zlib: после конца потока остались {} байт)",
                               zs_.avail_in));
      }
      ended_ = true;
      break;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && zs_.avail_in == 0) {
      fail_block(*block_, "не распаковывается (zlib: поток обрывается раньше своего конца)");
    }
    fail_block(*block_, fmt::format("не распаковывается (zlib: {})", zlib_error_text(rc, zs_.msg)));
  }
  return asked - zs_.avail_out;
}

}  // namespace fseq2ws2
