#include "fseq2ws2/formats/frame_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "fseq2ws2/formats/fseq_decompress.h"
#include "fseq_blocks.h"

namespace fseq2ws2 {

namespace {

// Stored bytes gathered at a time where a frame has to be laid out or cut before it is given.
constexpr std::uint64_t scratch_bytes = std::uint64_t{4} << 20;
// Blocks left part way through, kept decoding where they stopped for the next read.
constexpr std::size_t max_cursors = 4;
constexpr std::size_t no_block = std::numeric_limits<std::size_t>::max();

struct Cursor {
  std::size_t block = no_block;
  std::uint64_t pos = 0;  // bytes of the block given or passed over so far
  std::uint64_t used = 0;
  std::unique_ptr<BlockStream> stream;
};

// Up to n bytes, fewer only at the stream's end.
std::uint64_t take_all(BlockStream& s, std::uint8_t* out, std::uint64_t n) {
  std::uint64_t got = 0;
  while (got < n && !s.ended()) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n - got, 1u << 30));
    const std::size_t here = s.take(out + got, piece);
    got += here;
    if (here < piece) break;
  }
  return got;
}

}  // namespace

struct FrameSource::State {
  ByteView file;
  FseqHeader header;
  std::uint64_t stored = 0;  // channels a stored frame holds
  bool compressed = false;
  bool sparse = false;
  unsigned compression = 0;
  std::vector<SparseRange> ranges;
  std::uint64_t frames = 0;
  std::vector<Block> blocks;
  std::optional<std::uint64_t> given_bytes;
  std::vector<Cursor> cursors;
  std::vector<std::unique_ptr<BlockStream>> spare;  // one a worker, for blocks read whole
  std::uint64_t reads = 0;
  Bytes gathered;  // stored frames before they are laid out
  Bytes spread;    // one sparse frame laid out

  std::uint64_t block_begin(const Block& b) const { return b.first_frame * stored; }
  std::uint64_t given();
  Cursor& cursor_for(std::size_t block, std::uint64_t lo, std::vector<bool>& taken);
  std::uint64_t read_stored(std::uint64_t at, std::uint64_t n, std::uint8_t* out, WorkerPool* pool,
                            bool whole_rooms = false);
};

// The cursor left on `block` no further than `lo`, or a free one (started afresh) otherwise.
Cursor& FrameSource::State::cursor_for(std::size_t block, std::uint64_t lo,
                                       std::vector<bool>& taken) {
  Cursor* best = nullptr;
  for (std::size_t i = 0; i < cursors.size(); ++i) {
    if (!taken[i] && cursors[i].block == block && cursors[i].pos <= lo) {
      taken[i] = true;
      return cursors[i];
    }
  }
  if (cursors.size() < max_cursors) {
    cursors.emplace_back();
    taken.push_back(true);
    cursors.back().stream = std::make_unique<BlockStream>(compression);
    return cursors.back();
  }
  std::size_t pick = 0;
  for (std::size_t i = 0; i < cursors.size(); ++i) {
    if (!taken[i] && (!best || cursors[i].used < best->used)) {
      best = &cursors[i];
      pick = i;
    }
  }
  taken[pick] = true;
  best->block = no_block;
  return *best;
}

// The stored bytes [at, at + n) of the frames, frame 0 at 0, into out; what the blocks do not
// give is 0. Gives how many of them, from the front, the blocks gave. With `whole_rooms` the
// range is the one plain_fseq holds: the last block is read to its end.
std::uint64_t FrameSource::State::read_stored(std::uint64_t at, std::uint64_t n, std::uint8_t* out,
                                              WorkerPool* pool, bool whole_rooms) {
  struct Task {
    std::size_t block;
    std::uint64_t lo, hi;
    Cursor* cursor;
  };
  const std::uint64_t end = at + n;
  std::vector<Task> tasks;
  std::vector<bool> taken(cursors.size(), false);
  std::uint64_t covered = at;  // the end of what the blocks stand for
  ++reads;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    const std::uint64_t begin = block_begin(b);
    // A block before the last that holds no frame (the next one starts at the same frame) gives
    // nothing the run reads, whatever its data: passed over alike by every read, so that a file
    // read whole and read as a stream fail at the same block.
    if (b.frames == 0 && !b.last && !b.doomed) continue;
    // Read whole, the last block is decoded even where it can give nothing, so that its broken
    // data is found as when its frames are read.
    if (begin >= end && !(whole_rooms && b.last && !b.doomed)) break;
    if (begin + b.take <= at && !(b.doomed && begin >= at)) continue;
    const std::uint64_t lo = std::max(at, begin) - begin;
    const std::uint64_t hi = std::min(end, begin + b.take) - begin;
    Cursor* c = nullptr;
    if (!b.doomed && (lo > 0 || hi < b.take)) {
      c = &cursor_for(i, lo, taken);
      c->used = reads;
    }
    tasks.push_back({i, lo, hi, c});
    covered = std::max(covered, begin + hi);
  }
  if (covered < end) std::memset(out + (covered - at), 0, static_cast<std::size_t>(end - covered));

  std::mutex lock;
  std::size_t failed_at = no_block;
  std::exception_ptr failure;
  std::uint64_t dry_at = end;
  const unsigned limit = pool ? pool->size() : 1;
  if (spare.size() < limit) spare.resize(limit);
  const auto one = [&](std::size_t k, unsigned worker) {
    const Task& t = tasks[k];
    const Block& b = blocks[t.block];
    try {
      if (b.doomed) std::rethrow_exception(b.doomed);
      std::uint8_t* dst = out + (block_begin(b) + t.lo - at);
      const std::uint64_t want = t.hi - t.lo;
      BlockStream* s = nullptr;
      std::uint64_t fresh = 0;
      std::uint64_t* pos = &fresh;
      const ByteView src = file.subspan(b.src, b.src_size);
      if (t.cursor) {
        s = t.cursor->stream.get();
        if (t.cursor->block != t.block) {
          s->start(b, src);
          t.cursor->block = t.block;
          t.cursor->pos = 0;
        }
        pos = &t.cursor->pos;
      } else {
        if (!spare[worker]) spare[worker] = std::make_unique<BlockStream>(compression);
        s = spare[worker].get();
        s->start(b, src);
      }
      if (*pos < t.lo) *pos += s->skip(t.lo - *pos);
      const std::uint64_t got = *pos == t.lo ? take_all(*s, dst, want) : 0;
      *pos += got;
      if (got < want) {
        // The stream ended early: only the last block may hold fewer frames than it should.
        if (!b.last) fail_block(b, too_few_text(*pos, b.take));
        std::memset(dst + got, 0, static_cast<std::size_t>(want - got));
        const std::lock_guard guard(lock);
        dry_at = std::min(dry_at, block_begin(b) + t.lo + got);
      } else if (*pos == b.take && !b.cut) {
        std::uint8_t spare_byte = 0;
        if (s->take(&spare_byte, 1) != 0) fail_block(b, too_many_text(b.needed));
      } else if (whole_rooms && b.last && *pos < b.take) {
        // Read to its end, so that broken data after the bytes it can give is found.
        std::uint8_t spare_byte = 0;
        if (s->take(&spare_byte, 1) != 0) fail_block(b, too_many_text(b.needed));
      }
    } catch (...) {
      // Kept, not thrown through the pool, so that the lowest failed block is the one reported
      // whatever the workers' timing.
      const std::lock_guard guard(lock);
      if (t.block < failed_at) {
        failed_at = t.block;
        failure = std::current_exception();
      }
    }
  };
  if (limit <= 1 || tasks.size() <= 1) {
    for (std::size_t k = 0; k < tasks.size() && !failure; ++k) one(k, 0);
  } else {
    pool->run(tasks.size(), limit, one);
  }
  if (failure) {
    // A cursor that failed part way cannot go on.
    cursors.clear();
    std::rethrow_exception(failure);
  }
  return std::min(dry_at, covered) - at;
}

FrameSource::FrameSource(ByteView file, std::uint64_t frame_limit)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.file = file;
  s.cursors.reserve(max_cursors);
  s.header = read_fseq_header(file);
  s.stored = s.header.channel_count;
  s.compressed = is_compressed_fseq(file);
  s.sparse = has_sparse_ranges(file);
  // In plain_fseq's order, so that a file wrong in several ways gets the same message.
  s.ranges = read_sparse_ranges(file);
  s.frames = std::min<std::uint64_t>(frame_limit, s.header.frame_count_file);
  if (s.compressed) {
    s.compression = compression_of(file);
    s.blocks = plan_blocks(file, s.compression, s.frames);
    if (s.frames == 0) s.blocks.clear();
    // The first block is read first: when it cannot be right, nothing can be read at all.
    if (!s.blocks.empty() && s.blocks.front().doomed) {
      std::rethrow_exception(s.blocks.front().doomed);
    }
  }
  if (s.sparse) s.header.channel_count = sparse_channel_space(s.ranges);
}

FrameSource::~FrameSource() = default;

const FseqHeader& FrameSource::header() const { return state_->header; }
std::uint64_t FrameSource::frames() const { return state_->frames; }
bool FrameSource::in_place() const { return !state_->compressed && !state_->sparse; }

ByteView FrameSource::frame_in_file(std::uint64_t f) const {
  const State& s = *state_;
  const std::uint64_t start = frame_start(s.header.data_offset, s.header.channel_count, f);
  if (start >= s.file.size()) return {};
  return s.file.subspan(start, std::min<std::uint64_t>(s.stored, s.file.size() - start));
}

// The bytes of stored frames the file gives, from frame 0 on; for a compressed file its last
// block is decoded once to count them.
std::uint64_t FrameSource::State::given() {
  if (given_bytes) return *given_bytes;
  if (!compressed) {
    const std::uint64_t offset = std::min<std::uint64_t>(header.data_offset, file.size());
    return *(given_bytes = file.size() - offset);
  }
  if (blocks.empty()) return *(given_bytes = 0);
  const Block& last = blocks.back();
  const std::uint64_t before = block_begin(last);
  std::uint64_t bytes = before + last.take;
  if (last.doomed) {
    // Its failure is the reader's to report, after any failure of the blocks before it.
    bytes = before;
  } else if (last.last) {
    // Only the file's last block may give fewer than its frames: count what it gives.
    try {
      BlockStream probe(compression);
      probe.start(last, file.subspan(last.src, last.src_size));
      bytes = before + probe.skip(last.take);
    } catch (const Error&) {
      bytes = before;
    }
  }
  return *(given_bytes = bytes);
}

std::uint64_t FrameSource::frames_held() {
  State& s = *state_;
  // Frames of no channels are all there, whatever the file holds.
  if (s.stored == 0) return s.frames;
  return std::min(s.frames, s.given() / s.stored);
}

std::uint64_t FrameSource::channels_held(std::uint64_t f) {
  State& s = *state_;
  const std::uint64_t given = s.given();
  const std::uint64_t start = f * s.stored;
  if (f >= s.frames || start >= given) return 0;
  // A sparse frame the file holds any of is laid out whole.
  if (s.sparse) return s.header.channel_count;
  return std::min<std::uint64_t>(s.stored, given - start);
}

void FrameSource::read(std::uint64_t first, std::uint64_t count, std::uint8_t* out,
                       std::size_t width, WorkerPool* pool) {
  State& s = *state_;
  if (count == 0 || width == 0) return;
  const std::uint64_t space = s.header.channel_count;
  const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(width, space));
  try {
    if (!s.compressed && !s.sparse) {
      for (std::uint64_t f = 0; f < count; ++f) {
        std::uint8_t* to = out + f * width;
        copy_bounded(s.file, frame_start(s.header.data_offset, s.stored, first + f), {to, kept});
        std::memset(to + kept, 0, width - kept);
      }
      return;
    }
    if (!s.sparse && width == s.stored) {
      s.read_stored(first * s.stored, count * s.stored, out, pool);
      return;
    }
    // Stored frames gathered a few megabytes at a time, then laid out or cut.
    const std::uint64_t per_gather =
        std::clamp<std::uint64_t>(scratch_bytes / std::max<std::uint64_t>(s.stored, 1), 1, count);
    s.gathered.resize(static_cast<std::size_t>(per_gather * s.stored));
    if (s.sparse) s.spread.resize(static_cast<std::size_t>(space));
    for (std::uint64_t f = 0; f < count; f += per_gather) {
      const std::uint64_t n = std::min(per_gather, count - f);
      if (s.compressed) {
        s.read_stored((first + f) * s.stored, n * s.stored, s.gathered.data(), pool);
      } else {
        copy_bounded(s.file, frame_start(s.header.data_offset, s.stored, first + f),
                     {s.gathered.data(), static_cast<std::size_t>(n * s.stored)});
      }
      for (std::uint64_t g = 0; g < n; ++g) {
        const std::uint8_t* stored = s.gathered.data() + g * s.stored;
        std::uint8_t* to = out + (f + g) * width;
        if (s.sparse) {
          place_sparse_frame(s.ranges, stored, s.spread.data(), s.spread.size());
          stored = s.spread.data();
        }
        if (kept > 0) std::memcpy(to, stored, kept);
        std::memset(to + kept, 0, width - kept);
      }
    }
  } catch (const FrameReadError&) {
    throw;
  } catch (const Error& e) {
    throw FrameReadError(e);
  }
}

std::uint64_t detail::whole_size(const FrameSource& source) {
  std::uint64_t size = 0;
  for (const Block& b : source.state_->blocks) size += b.room;
  return size;
}

std::uint64_t detail::read_whole(FrameSource& source, std::uint8_t* out, WorkerPool* pool) {
  FrameSource::State& s = *source.state_;
  const std::uint64_t got = s.read_stored(0, whole_size(source), out, pool, true);
  // A block known to fail before it is decoded ends the plan; a failure before it comes first.
  if (!s.blocks.empty() && s.blocks.back().doomed) std::rethrow_exception(s.blocks.back().doomed);
  return got;
}

}  // namespace fseq2ws2
