#pragma once
// The compressed blocks of an FSEQ v2 file: where each lies in the file and among the frames,
// and the one decoder that turns a block's bytes back into its frames a piece at a time.
#include <zlib.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "fseq2ws2/formats/fseq_reader.h"

struct ZSTD_DCtx_s;

namespace fseq2ws2 {

inline constexpr unsigned compression_none = 0, compression_zstd = 1, compression_zlib = 2;

// One used index entry, with where its bytes lie in the file and where its frames go.
struct Block {
  std::size_t entry = 0;  // position in the index, counted from 0 like frames
  std::uint32_t first_frame = 0;
  std::uint64_t frames = 0;  // frames the block holds by the index (and the header's count)
  std::uint64_t src = 0;     // file position of its compressed bytes
  std::uint32_t src_size = 0;
  std::uint64_t dst = 0;     // position of its first frame in the file decoded whole
  std::uint64_t needed = 0;  // bytes its frames take: frames x channel_count
  std::uint64_t take = 0;    // bytes of its frames the run needs: `needed` unless cut
  std::uint64_t room = 0;    // bytes it can really give of them, by the codec's limits
  bool last = false;
  bool cut = false;  // the run needs only its first frames: decoding stops once they are there
  std::exception_ptr doomed;  // set when the block is known to fail before anything is decoded
};

[[noreturn]] void fail_block(const Block& b, const std::string& reason);
std::string too_few_text(std::uint64_t got, std::uint64_t needed);
std::string too_many_text(std::uint64_t needed);

// The compression type of a v2 file's byte 20; Error for one other than zstd and zlib.
unsigned compression_of(ByteView file);

// Reads the index and lays every used block out among the first `wanted` frames, before
// anything is allocated. Throws Error for an index that cannot be right; a block that cannot be
// right ends the list, marked doomed.
std::vector<Block> plan_blocks(ByteView data, unsigned compression, std::uint64_t wanted);

// One block's bytes decoded front to back a piece at a time: the only decoder of the program.
class BlockStream {
 public:
  explicit BlockStream(unsigned compression);
  ~BlockStream();
  BlockStream(const BlockStream&) = delete;
  BlockStream& operator=(const BlockStream&) = delete;

  // From the block's first byte; `src` is its compressed bytes.
  void start(const Block& b, ByteView src);
  // Up to n bytes into out; fewer only at the stream's end (then ended() is true). Throws Error
  // naming the block for every way its data fails.
  std::size_t take(std::uint8_t* out, std::size_t n);
  // The next n bytes passed over; gives how many there were.
  std::uint64_t skip(std::uint64_t n);
  bool ended() const { return ended_; }

 private:
  std::size_t take_zstd(std::uint8_t* out, std::size_t n);
  std::size_t take_zlib(std::uint8_t* out, std::size_t n);

  struct DctxFree {
    void operator()(ZSTD_DCtx_s* d) const;
  };
  unsigned compression_;
  const Block* block_ = nullptr;
  bool ended_ = false;
  std::unique_ptr<ZSTD_DCtx_s, DctxFree> dctx_;
  const std::uint8_t* in_ = nullptr;
  std::size_t in_size_ = 0, in_pos_ = 0;
  z_stream zs_{};
  bool zlib_ready_ = false;
};

}  // namespace fseq2ws2
