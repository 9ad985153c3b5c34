#include "fseq_decompress.h"

// ZSTD_decompressBound sits in zstd's experimental section; the shared library exports it.
#define ZSTD_STATIC_LINKING_ONLY
#include <fmt/format.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "codec_texts.h"
#include "error.h"
#include "memory_budget.h"
#include "worker_pool.h"

namespace fseq2ws2 {

namespace {

constexpr std::size_t v2_header_size = 32;
constexpr std::size_t index_entry_size = 8;
constexpr unsigned compression_none = 0, compression_zstd = 1, compression_zlib = 2;

// No zstd frame can give more than 32768 bytes per stored byte: its densest form is a 4-byte
// RLE block (3-byte header, 1 byte) standing for a full 128 KiB block.
constexpr std::uint64_t zstd_max_ratio = 32768;
// Deflate's limit is 1032:1 (a 258-byte match in 2 bits); the zlib wrapper only adds bytes.
constexpr std::uint64_t zlib_max_ratio = 1032;

// Below this much decoded data per thread, starting another thread costs more than it saves.
constexpr std::uint64_t min_bytes_per_thread = 1 << 20;

// One used index entry, with where its bytes lie in the file and where its frames go.
struct Block {
  std::size_t entry = 0;  // position in the index, counted from 0 like frames
  std::uint32_t first_frame = 0;
  std::uint64_t frames = 0;  // frames the block holds by the index (and the header's count)
  std::uint64_t src = 0;     // file position of its compressed bytes
  std::uint32_t src_size = 0;
  std::uint64_t dst = 0;     // output position of its first frame
  std::uint64_t needed = 0;  // bytes its frames take: frames x channel_count
  std::uint64_t take = 0;    // bytes of its frames the run needs: `needed` unless cut
  std::uint64_t room = 0;    // bytes set aside for it in the output
  bool last = false;
  bool cut = false;  // the run needs only its first frames: decoding stops once they are there
  std::exception_ptr doomed;  // set when the block is known to fail before anything is decoded

  // Decoding may end as soon as the output is full. Not for a last block that gives fewer frames
  // than the run needs: it is read to its end, so that broken data is found as in a block read
  // whole, and not taken for a short one.
  bool stops_when_full() const { return cut && room == take; }
};

std::string describe(const Block& b) {
  return fmt::format("Сжатый блок {} (кадров {}, начиная с кадра {})", b.entry, b.frames,
                     b.first_frame);
}

[[noreturn]] void fail_block(const Block& b, const std::string& reason) {
  throw Error(describe(b) + ": " + reason);
}

std::string too_few_text(std::uint64_t got, std::uint64_t needed) {
  return fmt::format("распаковывается в {} байт, а его кадрам нужно {}", got, needed);
}

std::string too_many_text(std::uint64_t needed) {
  return fmt::format("распаковывается больше чем в {} байт, нужных его кадрам", needed);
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

struct DctxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// Decoding state one worker reuses from block to block.
class Decoder {
 public:
  explicit Decoder(unsigned compression) : compression_(compression) {}
  ~Decoder() {
    if (zlib_ready_) inflateEnd(&zs_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Decodes the block into out (b.room bytes) and gives the number of bytes written; throws
  // Error naming the block for every way the data fails.
  std::uint64_t decode(const Block& b, ByteView src, std::uint8_t* out) {
    if (compression_ == compression_zstd) {
      return b.stops_when_full() ? decode_zstd_start(b, src, out) : decode_zstd(b, src, out);
    }
    return decode_zlib(b, src, out);
  }

 private:
  ZSTD_DCtx* dctx() {
    if (!dctx_) {
      dctx_.reset(ZSTD_createDCtx());
      if (!dctx_) throw std::bad_alloc();
    }
    return dctx_.get();
  }

  // A block read in one call needs no window, but read as a stream (as the run reads a long
  // show) it would, and the stream refuses windows beyond zstd's default limit: so does this
  // read, so that a file converts or fails the same way whichever way it is read. Frames whose
  // header cannot be read are left to the decoder to report.
  static void refuse_large_windows(const Block& b, ByteView src) {
    std::size_t pos = 0;
    while (pos < src.size()) {
      ZSTD_frameHeader frame{};
      if (ZSTD_getFrameHeader(&frame, src.data() + pos, src.size() - pos) != 0) return;
      if (frame.frameType == ZSTD_frame &&
          frame.windowSize > (std::uint64_t{1} << ZSTD_WINDOWLOG_LIMIT_DEFAULT)) {
        fail_block(b, fmt::format("не распаковывается (zstd: {})",
                                  zstd_error_text(static_cast<std::size_t>(
                                      -ZSTD_error_frameParameter_windowTooLarge))));
      }
      const std::size_t size = ZSTD_findFrameCompressedSize(src.data() + pos, src.size() - pos);
      if (ZSTD_isError(size)) return;
      pos += size;
    }
  }

  // Only the first b.room bytes: streamed, so that nothing past them is decoded at all.
  std::uint64_t decode_zstd_start(const Block& b, ByteView src, std::uint8_t* out) {
    ZSTD_DCtx* d = dctx();
    ZSTD_DCtx_reset(d, ZSTD_reset_session_only);
    ZSTD_inBuffer in{src.data(), src.size(), 0};
    ZSTD_outBuffer to{out, static_cast<std::size_t>(b.room), 0};
    std::size_t left = 1;
    while (to.pos < to.size) {
      const std::size_t in_before = in.pos, out_before = to.pos;
      left = ZSTD_decompressStream(d, &to, &in);
      if (ZSTD_isError(left)) {
        fail_block(b, fmt::format("не распаковывается (zstd: {})", zstd_error_text(left)));
      }
      if (in.pos == in.size && (left == 0 || (in.pos == in_before && to.pos == out_before))) break;
    }
    if (to.pos < to.size && left != 0) {
      fail_block(b, "не распаковывается (zstd: кадры блока повреждены или обрезаны)");
    }
    return to.pos;
  }

  std::uint64_t decode_zstd(const Block& b, ByteView src, std::uint8_t* out) {
    refuse_large_windows(b, src);
    // Several frames back to back are decoded one after another, like one.
    const std::size_t got = ZSTD_decompressDCtx(dctx(), out, b.room, src.data(), src.size());
    if (ZSTD_isError(got)) {
      if (ZSTD_getErrorCode(got) == ZSTD_error_dstSize_tooSmall && b.room == b.needed) {
        fail_block(b, too_many_text(b.needed));
      }
      fail_block(b, fmt::format("не распаковывается (zstd: {})", zstd_error_text(got)));
    }
    return got;
  }

  std::uint64_t decode_zlib(const Block& b, ByteView src, std::uint8_t* out) {
    if (!zlib_ready_) {
      zs_ = z_stream{};
      if (inflateInit(&zs_) != Z_OK) throw std::bad_alloc();
      zlib_ready_ = true;
    } else {
      inflateReset(&zs_);
    }
    zs_.next_in = const_cast<Bytef*>(src.data());
    zs_.avail_in = static_cast<uInt>(src.size());  // an index length is 32 bits
    std::uint64_t produced = 0;
    for (;;) {
      // Once the room is full, one spare byte tells a stream that just ends from one that has
      // more to give.
      Bytef spare = 0;
      const bool full = produced == b.room;
      if (full && b.stops_when_full()) return produced;
      zs_.next_out = full ? &spare : out + produced;
      zs_.avail_out =
          full ? 1u : static_cast<uInt>(std::min<std::uint64_t>(b.room - produced, 1u << 30));
      const uInt before = zs_.avail_out;
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      const uInt got = before - zs_.avail_out;
      if (full && got > 0) {
        if (b.room == b.needed) fail_block(b, too_many_text(b.needed));
        fail_block(b, "не распаковывается (zlib: данных больше, чем возможно)");
      }
      produced += got;
      if (rc == Z_STREAM_END) break;
      if (rc == Z_OK) continue;
      if (rc == Z_BUF_ERROR && zs_.avail_in == 0) {
        fail_block(b, "не распаковывается (zlib: поток обрывается раньше своего конца)");
      }
      fail_block(b, fmt::format("не распаковывается (zlib: {})", zlib_error_text(rc, zs_.msg)));
    }
    if (zs_.avail_in != 0) {
      fail_block(b, fmt::format("не распаковывается (zlib: после конца потока остались {} байт)",
                                zs_.avail_in));
    }
    return produced;
  }

  unsigned compression_;
  std::unique_ptr<ZSTD_DCtx, DctxFree> dctx_;
  z_stream zs_{};
  bool zlib_ready_ = false;
};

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

// Every block decoded straight into its place in out; blocks are shared out over the pool's
// workers, each with a decoder of its own. Gives the bytes the last planned block wrote. When
// blocks fail, the one with the lowest index entry is reported, whatever the workers' timing.
std::uint64_t decode_blocks(ByteView data, unsigned compression, const std::vector<Block>& blocks,
                            Bytes& out, WorkerPool& pool) {
  std::exception_ptr failure = blocks.back().doomed;
  std::atomic<std::size_t> first_failed{failure ? blocks.size() - 1
                                                : std::numeric_limits<std::size_t>::max()};
  std::mutex failure_mutex;
  std::uint64_t last_got = 0;

  std::uint64_t total = 0;
  for (const Block& b : blocks) total += b.room;
  const unsigned limit = std::min<unsigned>(
      pool.size(), static_cast<unsigned>(std::clamp<std::uint64_t>(
                       total / min_bytes_per_thread, 1, std::numeric_limits<unsigned>::max())));
  std::vector<std::unique_ptr<Decoder>> decoders(limit);

  pool.run(blocks.size(), limit, [&](std::size_t i, unsigned worker) {
    // A block after a failed one is not needed: the failure lower down is what is reported.
    if (i >= first_failed.load()) return;
    if (!decoders[worker]) decoders[worker] = std::make_unique<Decoder>(compression);
    const Block& b = blocks[i];
    try {
      const std::uint64_t got =
          decoders[worker]->decode(b, data.subspan(b.src, b.src_size), out.data() + b.dst);
      if (!b.last && got != b.take) fail_block(b, too_few_text(got, b.take));
      if (i + 1 == blocks.size()) last_got = got;
    } catch (...) {
      // Kept, not thrown through the pool, so that the lowest failed block is the one reported.
      const std::lock_guard lock(failure_mutex);
      if (i < first_failed.load()) {
        first_failed = i;
        failure = std::current_exception();
      }
    }
  });
  if (failure) std::rethrow_exception(failure);
  return last_got;
}

}  // namespace

namespace {

// One block's bytes decoded a piece at a time, for a reader that never holds the block whole.
class BlockStream {
 public:
  explicit BlockStream(unsigned compression) : compression_(compression) {}
  ~BlockStream() {
    if (zlib_ready_) inflateEnd(&zs_);
  }
  BlockStream(const BlockStream&) = delete;
  BlockStream& operator=(const BlockStream&) = delete;

  void start(const Block& b, ByteView src) {
    block_ = &b;
    ended_ = false;
    if (compression_ == compression_zstd) {
      if (!dctx_) {
        dctx_.reset(ZSTD_createDCtx());
        if (!dctx_) throw std::bad_alloc();
      }
      ZSTD_DCtx_reset(dctx_.get(), ZSTD_reset_session_only);
      in_ = ZSTD_inBuffer{src.data(), src.size(), 0};
    } else {
      if (!zlib_ready_) {
        zs_ = z_stream{};
        if (inflateInit(&zs_) != Z_OK) throw std::bad_alloc();
        zlib_ready_ = true;
      } else {
        inflateReset(&zs_);
      }
      zs_.next_in = const_cast<Bytef*>(src.data());
      zs_.avail_in = static_cast<uInt>(src.size());
    }
  }

  // Up to n bytes into out; fewer only at the stream's end (then ended() is true).
  std::size_t take(std::uint8_t* out, std::size_t n) {
    if (ended_ || n == 0) return 0;
    return compression_ == compression_zstd ? take_zstd(out, n) : take_zlib(out, n);
  }
  bool ended() const { return ended_; }

 private:
  std::size_t take_zstd(std::uint8_t* out, std::size_t n) {
    ZSTD_outBuffer to{out, n, 0};
    while (to.pos < to.size) {
      const std::size_t in_before = in_.pos, out_before = to.pos;
      const std::size_t left = ZSTD_decompressStream(dctx_.get(), &to, &in_);
      if (ZSTD_isError(left)) {
        fail_block(*block_, fmt::format("не распаковывается (zstd: {})", zstd_error_text(left)));
      }
      if (in_.pos == in_.size && left == 0) {
        ended_ = true;
        break;
      }
      if (in_.pos == in_before && to.pos == out_before) {
        fail_block(*block_, "не распаковывается (zstd: кадры блока повреждены или обрезаны)");
      }
    }
    return to.pos;
  }

  std::size_t take_zlib(std::uint8_t* out, std::size_t n) {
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
      fail_block(*block_,
                 fmt::format("не распаковывается (zlib: {})", zlib_error_text(rc, zs_.msg)));
    }
    return asked - zs_.avail_out;
  }

  unsigned compression_;
  const Block* block_ = nullptr;
  bool ended_ = false;
  std::unique_ptr<ZSTD_DCtx, DctxFree> dctx_;
  ZSTD_inBuffer in_{};
  z_stream zs_{};
  bool zlib_ready_ = false;
};

}  // namespace

struct FseqFrameStream::State {
  ByteView file;
  FseqHeader header;
  unsigned compression = 0;
  std::vector<SparseRange> ranges;
  bool sparse = false;
  std::uint64_t frames = 0;
  std::vector<Block> blocks;
  BlockStream stream;
  std::size_t block = 0;       // the block being read
  std::uint64_t produced = 0;  // bytes of it given so far
  bool dry = false;            // the blocks have given all they hold
  Bytes stored;                // sparse: the stored frames before they are spread

  explicit State(unsigned c) : stream(c) {}

  // The next n bytes of stored frames into out; what the blocks no longer give is 0.
  void fill(std::uint8_t* out, std::uint64_t n) {
    while (n > 0) {
      if (dry || block >= blocks.size()) {
        std::memset(out, 0, static_cast<std::size_t>(n));
        return;
      }
      const Block& b = blocks[block];
      if (b.doomed) std::rethrow_exception(b.doomed);
      if (produced == 0) stream.start(b, file.subspan(b.src, b.src_size));
      const std::uint64_t want = std::min(n, b.take - produced);
      const std::size_t got = stream.take(out, static_cast<std::size_t>(want));
      produced += got;
      out += got;
      n -= got;
      if (produced == b.take) {
        // A block cut by the frame limit need not be read to its end.
        if (!b.cut) {
          std::uint8_t spare = 0;
          if (stream.take(&spare, 1) != 0) fail_block(b, too_many_text(b.needed));
        }
        ++block;
        produced = 0;
      } else if (got < want) {
        // The stream ended early: only the last block may hold fewer frames than it should.
        if (!b.last) fail_block(b, too_few_text(produced, b.take));
        dry = true;
      }
    }
  }
};

FseqFrameStream::FseqFrameStream(ByteView file, std::uint64_t frame_limit) {
  if (!is_compressed_fseq(file)) throw Error("Файл FSEQ не сжат: читать его по блокам нечего");
  // In plain_fseq's order, so that a file wrong in several ways gets the same message.
  std::vector<SparseRange> ranges = read_sparse_ranges(file);
  const unsigned compression = file[20] & 0x0f;
  if (compression != compression_zstd && compression != compression_zlib) {
    throw Error(fmt::format(
        "Файл FSEQ сжат неизвестным способом (тип сжатия {}): понятны только 0 — без сжатия, "
        "1 — zstd и 2 — zlib",
        compression));
  }
  state_ = std::make_unique<State>(compression);
  State& s = *state_;
  s.file = file;
  s.header = read_fseq_header(file);
  s.compression = compression;
  s.sparse = has_sparse_ranges(file);
  s.ranges = std::move(ranges);
  s.frames = std::min<std::uint64_t>(frame_limit, s.header.frame_count_file);
  s.blocks = plan_blocks(file, compression, s.frames);
  if (s.frames == 0) s.blocks.clear();
  // The first block is read first: when it cannot be right, nothing can be read at all.
  if (!s.blocks.empty() && s.blocks.front().doomed) std::rethrow_exception(s.blocks.front().doomed);
  if (s.sparse) s.header.channel_count = sparse_channel_space(s.ranges);
}

FseqFrameStream::~FseqFrameStream() = default;

const FseqHeader& FseqFrameStream::header() const { return state_->header; }
std::uint64_t FseqFrameStream::frames() const { return state_->frames; }

std::uint64_t FseqFrameStream::frames_held() {
  State& s = *state_;
  const std::uint64_t stored = read_fseq_header(s.file).channel_count;
  // Frames of no channels are all there, whatever the blocks hold.
  if (stored == 0) return s.frames;
  if (s.blocks.empty()) return 0;
  const Block& last = s.blocks.back();
  const std::uint64_t before = last.dst - s.header.data_offset;
  std::uint64_t bytes = before + last.take;
  if (last.doomed) {
    // Its failure is the reader's to report, after any failure of the blocks before it.
    bytes = before;
  } else if (last.last) {
    // Only the file's last block may give fewer than its frames: count what it gives.
    try {
      BlockStream probe(s.compression);
      probe.start(last, s.file.subspan(last.src, last.src_size));
      std::vector<std::uint8_t> scratch(std::size_t{1} << 18);
      std::uint64_t got = 0;
      while (got < last.take) {
        const std::size_t n = probe.take(
            scratch.data(),
            static_cast<std::size_t>(std::min<std::uint64_t>(scratch.size(), last.take - got)));
        got += n;
        if (probe.ended() || n == 0) break;
      }
      bytes = before + got;
    } catch (const Error&) {
      bytes = before;
    }
  }
  return std::min(s.frames, stored ? bytes / stored : s.frames);
}

void FseqFrameStream::rewind() {
  State& s = *state_;
  s.block = 0;
  s.produced = 0;
  s.dry = false;
}

void FseqFrameStream::read(std::uint64_t count, std::uint8_t* out) {
  State& s = *state_;
  const std::uint64_t stored = read_fseq_header(s.file).channel_count;
  if (!s.sparse) return s.fill(out, count * stored);
  s.stored.resize(static_cast<std::size_t>(stored));
  const std::uint32_t space = s.header.channel_count;
  for (std::uint64_t f = 0; f < count; ++f) {
    s.fill(s.stored.data(), stored);
    place_sparse_frame(s.ranges, s.stored.data(), out + f * space, space);
  }
}

bool is_compressed_fseq(ByteView data) {
  return has_fseq_magic(data) && data.size() > 20 && data[7] == 2 &&
         (data[20] & 0x0f) != compression_none;
}

namespace {

void check_room(std::uint64_t size) {
  // The header may announce, and the blocks may honestly decode to, more than the machine holds:
  // better a message now than an out-of-memory kill halfway through.
  if (const std::uint64_t available = available_memory_bytes(); size > available) {
    throw Error(fmt::format(
        "Недостаточно памяти, чтобы распаковать файл FSEQ: нужно около {} МБ, а доступно около {} "
        "МБ",
        size >> 20, available >> 20));
  }
}

// The header and the first `wanted` frames (fewer when the blocks hold fewer), stored frame
// after stored frame.
Bytes decompress(ByteView data, std::uint64_t wanted, WorkerPool* pool) {
  const unsigned compression = data[20] & 0x0f;
  if (compression != compression_zstd && compression != compression_zlib) {
    throw Error(fmt::format(
        "Файл FSEQ сжат неизвестным способом (тип сжатия {}): понятны только 0 — без сжатия, "
        "1 — zstd и 2 — zlib",
        compression));
  }
  std::vector<Block> blocks = plan_blocks(data, compression, wanted);
  if (wanted == 0) blocks.clear();
  const std::size_t header_size =
      std::min<std::size_t>(read_fseq_header(data).data_offset, data.size());
  const std::uint64_t size = blocks.empty() ? header_size : blocks.back().dst + blocks.back().room;
  check_room(size);
  Bytes out(static_cast<std::size_t>(size));
  std::memcpy(out.data(), data.data(), header_size);
  if (blocks.empty()) return out;
  std::optional<WorkerPool> own_pool;
  if (!pool) {
    own_pool.emplace(
        std::min<unsigned>(worker_count(static_cast<std::size_t>(size), min_bytes_per_thread),
                           static_cast<unsigned>(std::min<std::size_t>(blocks.size(), 1u << 16))));
    pool = &*own_pool;
  }
  const std::uint64_t last_got = decode_blocks(data, compression, blocks, out, *pool);
  // Frames the last block lacks are left out, so they read as black like a file cut short.
  out.resize(static_cast<std::size_t>(blocks.back().dst + last_got));
  return out;
}

}  // namespace

PlainFseq plain_fseq(ByteView data, std::uint64_t frame_limit, WorkerPool* pool) {
  PlainFseq out;
  out.data = data;
  if (!has_fseq_magic(data) || data.size() < fseq_header_size) return out;
  const FseqHeader h = read_fseq_header(data);
  const bool sparse = has_sparse_ranges(data);
  const std::vector<SparseRange> ranges = read_sparse_ranges(data);
  const std::uint64_t wanted = std::min<std::uint64_t>(frame_limit, h.frame_count_file);
  Bytes decoded;
  if (is_compressed_fseq(data)) decoded = decompress(data, wanted, pool);
  const ByteView stored = is_compressed_fseq(data) ? ByteView(decoded) : data;
  const std::uint64_t offset = std::min<std::uint64_t>(h.data_offset, stored.size());
  const std::uint64_t frame_bytes = h.channel_count;
  const std::uint64_t bytes_after = stored.size() - offset;
  const std::uint64_t whole = frame_bytes ? bytes_after / frame_bytes : wanted;
  out.header = h;
  out.frames_held = std::min(whole, wanted);
  if (!sparse) {
    out.owned = std::move(decoded);
    out.data = is_compressed_fseq(data) ? ByteView(out.owned) : data;
    return out;
  }

  // Sparse: every stored frame (a last one cut short too) laid out on the full channel space.
  const std::uint32_t space = sparse_channel_space(ranges);
  const std::uint64_t present =
      std::min(wanted, frame_bytes ? (bytes_after + frame_bytes - 1) / frame_bytes : 0);
  const std::uint64_t size = offset + present * space;
  check_room(size);
  Bytes& spread = out.owned;
  spread.resize(static_cast<std::size_t>(size));
  std::memcpy(spread.data(), stored.data(), offset);
  Bytes frame(frame_bytes);
  for (std::uint64_t f = 0; f < present; ++f) {
    copy_bounded(stored, offset + f * frame_bytes, frame);
    place_sparse_frame(ranges, frame.data(), spread.data() + offset + f * space, space);
  }
  // The result reads as a plain file of the full channel space.
  out.header.channel_count = space;
  put_u32_le(spread.data() + 10, space);
  spread[22] = 0;
  out.data = spread;
  return out;
}

Bytes decode_fseq(Bytes data) {
  if (!is_compressed_fseq(data) && !has_sparse_ranges(data)) return data;
  return plain_fseq(data, all_frames, nullptr).owned;
}

Bytes decode_fseq(Bytes data, WorkerPool& pool) {
  if (!is_compressed_fseq(data) && !has_sparse_ranges(data)) return data;
  return plain_fseq(data, all_frames, &pool).owned;
}

}  // namespace fseq2ws2
