#pragma once
// Compressed FSEQ v2 files (zstd or zlib blocks) turned into their uncompressed equivalent, so
// everything after the header reader works on plain channel data.
#include "fseq_reader.h"
#include "worker_pool.h"

namespace fseq2ws2 {

// True when `data` is a v2 file whose header names zstd or zlib compression (or an unknown
// compression type, which decode_fseq refuses): the low half of byte 20 is not 0.
bool is_compressed_fseq(ByteView data);

// For a compressed v2 file: the same bytes up to data_offset, then every frame's channel_count
// bytes back to back. Any other file is given back as it came, in the same buffer.
//
// Each block must decode to exactly the frames the index gives it; only the last block may
// hold fewer than the header announces (those frames are left out, so they read as black, as in
// a file cut short), never more. Throws Error, naming the block by its index entry (counted from
// 0, like frames) and the reason, when a block does not decode, decodes to the wrong size or
// lies beyond the file, when the index does not fit the file or does not start at frame 0 or
// goes backwards, for a compression type other than none, zstd and zlib, and when the decoded
// frames would not fit in the memory available. When several blocks are wrong, the lowest is
// named.
//
// Blocks are decoded in parallel on a worker pool straight into the one output buffer: the peak
// is the file plus the decoded frames. Nothing is allocated beyond what the blocks' bytes can
// really decode to. The first form starts a pool sized to the work, the second uses the one
// given; the result is the same for any number of workers.
Bytes decode_fseq(Bytes data);
Bytes decode_fseq(Bytes data, WorkerPool& pool);

}  // namespace fseq2ws2
