#pragma once
// Compressed FSEQ v2 files (zstd or zlib blocks) turned into their uncompressed equivalent, so
// everything after the header reader works on plain channel data.
#include "fseq_reader.h"

namespace fseq2ws2 {

// True when `data` is a v2 file whose header names zstd or zlib compression (or an unknown
// compression type, which decode_fseq refuses).
bool is_compressed_fseq(ByteView data);

// For a compressed v2 file: the same bytes up to data_offset, then every frame's channel_count
// bytes back to back (frames the blocks do not hold are left out, so they read as black).
// Any other file is returned unchanged. Throws Error naming the block and the reason when a
// block does not decode, decodes to the wrong size or lies beyond the file, when the index does
// not fit the file, or for a compression type other than none, zstd and zlib.
Bytes decode_fseq(Bytes data);

}  // namespace fseq2ws2
