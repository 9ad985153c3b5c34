#pragma once
// Compressed FSEQ v2 files (zstd or zlib blocks) turned into their uncompressed equivalent, so
// everything after the header reader works on plain channel data.
#include <memory>

#include "fseq2ws2/base/worker_pool.h"
#include "fseq2ws2/formats/fseq_reader.h"

namespace fseq2ws2 {

// True when `data` is a v2 file whose header names zstd or zlib compression (or an unknown
// compression type, which decode_fseq refuses): the low half of byte 20 is not 0.
bool is_compressed_fseq(ByteView data);

// What a run reads: the file turned into plain channel data. `data` holds the file's bytes up
// to data_offset, then the frames back to back, header.channel_count bytes each, frame f at
// data_offset + f * channel_count.
struct PlainFseq {
  ByteView data;  // into the file given, or into `owned`
  Bytes owned;    // the decoded bytes; empty when the file is read as it is
  // As read from the file, except that a sparse file's channel count is its full channel space.
  FseqHeader header;
  // Whole frames the file really holds among the first min(frame limit, announced) ones; any
  // frame past them reads as black, wholly or in part.
  std::uint64_t frames_held = 0;
};

inline constexpr std::uint64_t all_frames = ~std::uint64_t{0};

// A plain file without sparse ranges is read where it lies: `data` is the file given. A compressed
// v2 file is decoded, but only as far as its first `frame_limit` frames (never past the header's
// frame count): blocks beyond them are not read, and the block they end in is decoded no
// further than they need. A sparse file (plain or compressed) has each frame laid out at its
// true channel places, channels outside every range 0, and the result's header bytes 10-13
// give the full channel space, byte 22 no ranges.
//
// For compressed blocks, each must decode to exactly the frames the index gives it; only the
// last block may hold fewer than the header announces (those frames are left out, so they read
// as black, as in a file cut short), never more. Throws Error, naming the block by its index
// entry (counted from 0, like frames) and the reason, when a block does not decode, decodes to
// the wrong size or lies beyond the file, when the index does not fit the file or does not
// start at frame 0 or goes backwards, for a compression type other than none, zstd and zlib,
// for sparse ranges read_sparse_ranges refuses, and when the result would not fit in the memory
// available (checked before anything is decoded). When several blocks are wrong, the lowest
// needed one is named.
//
// Blocks are decoded in parallel on a worker pool straight into the one output buffer. Nothing
// is allocated beyond what the blocks' bytes can really decode to. Without a pool, one sized to
// the work is started; the result is the same for any number of workers.
PlainFseq plain_fseq(ByteView data, std::uint64_t frame_limit, WorkerPool* pool = nullptr);

// The frames of a compressed v2 file read front to back a few at a time, so that the decoded
// show is never held whole: each block is decoded as a stream straight into the caller's
// buffer. The same limits, checks and messages as plain_fseq; a block's failure is thrown by
// the read that reaches it.
class FseqFrameStream {
 public:
  // `file` must outlive the stream. Throws Error as plain_fseq does for the index, the sparse
  // ranges and the compression type; for a file that is not compressed too.
  FseqFrameStream(ByteView file, std::uint64_t frame_limit);
  ~FseqFrameStream();
  FseqFrameStream(const FseqFrameStream&) = delete;
  FseqFrameStream& operator=(const FseqFrameStream&) = delete;

  // As PlainFseq::header: the channel count is the full channel space.
  const FseqHeader& header() const;
  // min(frame limit, announced).
  std::uint64_t frames() const;
  // As PlainFseq::frames_held; decodes the last block once to count them.
  std::uint64_t frames_held();
  // The next `count` frames (header().channel_count bytes each) into out; frames the file
  // lacks read as black.
  void read(std::uint64_t count, std::uint8_t* out);
  // Back to frame 0.
  void rewind();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The bytes of plain_fseq(data, all_frames); a plain file without sparse ranges comes back in
// the same buffer.
Bytes decode_fseq(Bytes data);
Bytes decode_fseq(Bytes data, WorkerPool& pool);

}  // namespace fseq2ws2
