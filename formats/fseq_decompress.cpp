#include "fseq2ws2/formats/fseq_decompress.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/memory_budget.h"
#include "fseq2ws2/formats/frame_source.h"
#include "fseq_blocks.h"

namespace fseq2ws2 {

namespace {

// Below this much decoded data per thread, starting another thread costs more than it saves.
constexpr std::uint64_t min_bytes_per_thread = 1 << 20;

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

}  // namespace

bool is_compressed_fseq(ByteView data) {
  return has_fseq_magic(data) && data.size() > 20 && data[7] == 2 &&
         (data[20] & 0x0f) != compression_none;
}

PlainFseq plain_fseq(ByteView data, std::uint64_t frame_limit, WorkerPool* pool) {
  PlainFseq out;
  out.data = data;
  if (!has_fseq_magic(data) || data.size() < fseq_header_size) return out;
  const bool compressed = is_compressed_fseq(data);
  FrameSource source(data, frame_limit);
  out.header = source.header();
  const FseqHeader stored_header = read_fseq_header(data);
  const std::uint64_t offset = std::min<std::uint64_t>(stored_header.data_offset, data.size());
  if (!compressed && !has_sparse_ranges(data)) {
    out.frames_held = source.frames_held();
    return out;
  }
  // The stored frames, decoded as far as the blocks can give them.
  Bytes decoded;
  ByteView stored = data;
  std::uint64_t present_bytes = data.size() - offset;
  if (compressed) {
    const std::uint64_t size = offset + detail::whole_size(source);
    check_room(size);
    decoded.resize(static_cast<std::size_t>(size));
    std::memcpy(decoded.data(), data.data(), static_cast<std::size_t>(offset));
    std::optional<WorkerPool> own_pool;
    if (!pool) {
      own_pool.emplace(worker_count(static_cast<std::size_t>(size), min_bytes_per_thread));
      pool = &*own_pool;
    }
    present_bytes = detail::read_whole(source, decoded.data() + offset, pool);
    // Frames the last block lacks are left out, so they read as black like a file cut short.
    decoded.resize(static_cast<std::size_t>(offset + present_bytes));
    stored = decoded;
  }
  const std::uint64_t frame_bytes = stored_header.channel_count;
  const std::uint64_t wanted = source.frames();
  out.frames_held = std::min(frame_bytes ? present_bytes / frame_bytes : wanted, wanted);
  if (!has_sparse_ranges(data)) {
    out.owned = std::move(decoded);
    out.data = out.owned;
    return out;
  }

  // Sparse: every stored frame (a last one cut short too) laid out on the full channel space.
  const std::uint64_t space = out.header.channel_count;
  const std::uint64_t present =
      std::min(wanted, frame_bytes ? (present_bytes + frame_bytes - 1) / frame_bytes : 0);
  const std::uint64_t size = offset + present * space;
  check_room(size);
  Bytes& spread = out.owned;
  spread.resize(static_cast<std::size_t>(size));
  std::memcpy(spread.data(), stored.data(), static_cast<std::size_t>(offset));
  const std::vector<SparseRange> ranges = read_sparse_ranges(data);
  Bytes frame(frame_bytes);
  for (std::uint64_t f = 0; f < present; ++f) {
    copy_bounded(stored, offset + f * frame_bytes, frame);
    place_sparse_frame(ranges, frame.data(), spread.data() + offset + f * space, space);
  }
  // The result reads as a plain file of the full channel space.
  put_u32_le(spread.data() + 10, static_cast<std::uint32_t>(space));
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

struct FseqFrameStream::State {
  FrameSource source;
  std::uint64_t next = 0;
  State(ByteView file, std::uint64_t limit) : source(file, limit) {}
};

FseqFrameStream::FseqFrameStream(ByteView file, std::uint64_t frame_limit) {
  if (!is_compressed_fseq(file)) throw Error("Файл FSEQ не сжат: читать его по блокам нечего");
  state_ = std::make_unique<State>(file, frame_limit);
}

FseqFrameStream::~FseqFrameStream() = default;

const FseqHeader& FseqFrameStream::header() const { return state_->source.header(); }
std::uint64_t FseqFrameStream::frames() const { return state_->source.frames(); }
std::uint64_t FseqFrameStream::frames_held() { return state_->source.frames_held(); }
void FseqFrameStream::rewind() { state_->next = 0; }

void FseqFrameStream::read(std::uint64_t count, std::uint8_t* out) {
  State& s = *state_;
  s.source.read(s.next, count, out, s.source.header().channel_count);
  s.next += count;
}

}  // namespace fseq2ws2
