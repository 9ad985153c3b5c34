#pragma once
// Every frame of an FSEQ file, however the file holds it: a plain file read where it lies, a
// compressed one decoded as far as the frames asked for, a sparse one laid out at its true
// channels. The run asks it for frames and never looks at how the file is stored.
#include <cstdint>
#include <memory>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/worker_pool.h"
#include "fseq2ws2/formats/fseq_reader.h"

namespace fseq2ws2 {

// A failure to read the file's frames (a compressed block that does not decode, say): raised by
// FrameSource::read, so that the stages reading frames can tell it from their own failures.
class FrameReadError : public Error {
 public:
  explicit FrameReadError(const Error& e) : Error(e) {}
};

class FrameSource;

namespace detail {
// For plain_fseq: the bytes a compressed file's blocks can give of its frames, and those bytes
// read whole (the last block to its end), giving how many there were.
std::uint64_t whole_size(const FrameSource& source);
std::uint64_t read_whole(FrameSource& source, std::uint8_t* out, WorkerPool* pool);
}  // namespace detail

class FrameSource {
 public:
  // `file` (the whole FSEQ file) must outlive the source; only its first `frame_limit` frames
  // are read. Throws Error for a compressed file's index, type or first block and for sparse
  // ranges that cannot be right, as plain_fseq does.
  FrameSource(ByteView file, std::uint64_t frame_limit);
  ~FrameSource();
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;

  // As read from the file, except that a sparse file's channel count is its full channel space.
  const FseqHeader& header() const;
  // min(frame limit, announced).
  std::uint64_t frames() const;
  // Whole frames the file really holds among frames(); for a compressed file its last block is
  // decoded once to count them.
  std::uint64_t frames_held();

  // How many of frame f's channels the file holds: all of them, fewer for the frame inside which
  // the file ends, none after it or past frames(). A sparse frame the file holds any of is laid
  // out whole.
  std::uint64_t channels_held(std::uint64_t f);

  // A plain file without sparse ranges: its frames can be read where they lie in `file`.
  bool in_place() const;
  // In place only: those of frame f's channels that lie in the file (fewer than the channel
  // count, or none, for a frame the file cuts short or lacks).
  ByteView frame_in_file(std::uint64_t f) const;

  // Frames [first, first + count) into out, `width` bytes each, back to back: each frame's
  // first min(width, channel count) channels, then 0. Frames the file lacks, and frames past
  // frames(), read as black. Compressed blocks are decoded on `pool` when given, each once when
  // the frames are asked for front to back. Throws FrameReadError.
  void read(std::uint64_t first, std::uint64_t count, std::uint8_t* out, std::size_t width,
            WorkerPool* pool = nullptr);

  struct State;

 private:
  friend std::uint64_t detail::whole_size(const FrameSource&);
  friend std::uint64_t detail::read_whole(FrameSource&, std::uint8_t*, WorkerPool*);
  std::unique_ptr<State> state_;
};

}  // namespace fseq2ws2
