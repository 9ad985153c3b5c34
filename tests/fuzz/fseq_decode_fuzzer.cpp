// plain_fseq on arbitrary bytes, with a frame limit taken from the input's last byte. A file that
// is neither compressed nor sparse passes unchanged. Any other either fails with an Error or gives
// its header bytes (the channel count and range count of a sparse file aside) followed by no more
// than the frames asked for and announced, each of the full channel space; decoding fewer frames
// gives the start of what decoding them all gives. Blocks are decoded on several threads, so the
// same input is decoded twice and must give the same bytes or the same message both times.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/formats/fseq_decompress.h"
#include "fuzz_support.h"

namespace {
struct Outcome {
  bool ok = false;
  fseq2ws2::Bytes bytes;
  std::uint64_t held = 0;
  std::uint32_t channels = 0;
  std::string message;
  bool operator==(const Outcome&) const = default;
};

Outcome decode(const std::uint8_t* data, std::size_t size, std::uint64_t limit,
               fseq2ws2::WorkerPool* pool) {
  Outcome o;
  try {
    const fseq2ws2::Bytes copy(data, data + size);
    const fseq2ws2::PlainFseq p = fseq2ws2::plain_fseq(copy, limit, pool);
    o.bytes.assign(p.data.begin(), p.data.end());
    o.held = p.frames_held;
    o.channels = p.header.channel_count;
    o.ok = true;
  } catch (const fseq2ws2::Error& e) {
    o.message = e.what();
    FUZZ_CHECK(!o.message.empty());
  }
  return o;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fseq2ws2;
  const ByteView input(data, size);
  // A few hundred bytes can honestly decode to gigabytes (blocks of the index may share their
  // compressed bytes, a sparse range may sit near channel 2^24), which the target holds up to
  // three times: such a file is decoded only as far as some megabytes of frames. The memory
  // check for what does not fit is the unit tests' business.
  std::uint64_t ceiling = all_frames;
  try {
    const std::uint64_t space = is_compressed_fseq(input)
                                    ? FseqFrameStream(input, all_frames).header().channel_count
                                    : sparse_channel_space(read_sparse_ranges(input));
    if (space > 0) ceiling = std::max<std::uint64_t>(1, (16u << 20) / space);
  } catch (const Error&) {
    // Refused by the decoder too, which the checks below see.
  }
  // Odd last bytes ask for every frame, even ones for up to 127.
  const std::uint64_t limit = std::min(
      ceiling, size == 0 || data[size - 1] & 1 ? all_frames : std::uint64_t{data[size - 1]} >> 1);
  const Outcome first = decode(data, size, limit, nullptr);
  const bool sparse = has_sparse_ranges(input);
  if (!is_compressed_fseq(input) && !sparse) {
    FUZZ_CHECK(first.ok);
    FUZZ_CHECK(first.bytes.size() == size &&
               std::equal(first.bytes.begin(), first.bytes.end(), data));
    return 0;
  }
  WorkerPool three(3);
  FUZZ_CHECK(decode(data, size, limit, &three) == first);
  if (!first.ok) {
    // Read as a stream, a file that cannot be decoded fails at the same place (memory aside: a
    // stream never holds the frames whole).
    if (is_compressed_fseq(input) &&
        first.message.find("Недостаточно памяти") == std::string::npos) {
      std::string message;
      try {
        FseqFrameStream stream(input, limit);
        const std::uint64_t frame = stream.header().channel_count;
        if (frame == 0 || frame > (1u << 20)) return 0;
        stream.frames_held();
        // Many frames a read, so that reads cross the blocks as the run's do, and a file of
        // one-channel frames costs tens of calls, not millions.
        const std::uint64_t per_read = std::max<std::uint64_t>(1, (64u << 10) / frame);
        Bytes buffer(static_cast<std::size_t>(frame * per_read));
        const std::uint64_t last =
            std::min<std::uint64_t>({stream.frames(), (4u << 20) / frame, 1u << 18});
        for (std::uint64_t f = 0; f < last; f += per_read)
          stream.read(std::min(per_read, last - f), buffer.data());
        return 0;  // the frames it failed on lie past what it read
      } catch (const Error& e) {
        message = e.what();
      }
      // The same block or the same fault of the header; the codecs' own words may differ
      // between their one-shot and streaming calls.
      const auto named = [](const std::string& m) { return m.substr(0, m.find(':')); };
      FUZZ_CHECK(named(message) == named(first.message));
    }
    return 0;
  }
  const FseqHeader h = read_fseq_header(input);
  const std::size_t kept = std::min<std::size_t>(h.data_offset, size);
  FUZZ_CHECK(first.bytes.size() >= kept);
  if (sparse) {
    FUZZ_CHECK(std::memcmp(first.bytes.data(), data, 10) == 0);
    FUZZ_CHECK(std::memcmp(first.bytes.data() + 14, data + 14, 8) == 0);
    FUZZ_CHECK(std::memcmp(first.bytes.data() + 23, data + 23, kept - 23) == 0);
    FUZZ_CHECK(first.bytes[22] == 0 &&
               read_fseq_header(first.bytes).channel_count == first.channels);
  } else {
    FUZZ_CHECK(std::memcmp(first.bytes.data(), data, kept) == 0);
  }
  const std::uint64_t wanted = std::min<std::uint64_t>(limit, h.frame_count_file);
  const unsigned __int128 frame_bytes = static_cast<unsigned __int128>(wanted) * first.channels;
  FUZZ_CHECK(first.bytes.size() - kept <= frame_bytes);
  FUZZ_CHECK(first.held <= wanted);
  FUZZ_CHECK(static_cast<unsigned __int128>(first.held) * first.channels <=
             first.bytes.size() - kept);
  // A stream reads the same frames, a few at a time, black past what the file holds.
  // (Bounded in frames too: a sparse file's frames are placed one by one, and frames of no
  // channels cost nothing in bytes.)
  if (is_compressed_fseq(input) && frame_bytes <= (4u << 20) && wanted <= (1u << 18)) {
    FseqFrameStream stream(input, limit);
    FUZZ_CHECK(stream.header().channel_count == first.channels);
    FUZZ_CHECK(stream.frames() == wanted);
    FUZZ_CHECK(stream.frames_held() == first.held);
    Bytes frames(static_cast<std::size_t>(frame_bytes));
    // An odd number of frames a read, so that reads start all over the blocks: three, or for
    // small frames as many as make some kilobytes (a million one-channel frames three at a time
    // would take minutes here).
    const std::uint64_t step =
        std::max<std::uint64_t>(3, ((16u << 10) / std::max<std::uint32_t>(1, first.channels)) | 1);
    for (std::uint64_t f = 0; f < wanted; f += step) {
      stream.read(std::min<std::uint64_t>(step, wanted - f), frames.data() + f * first.channels);
    }
    FUZZ_CHECK(std::equal(first.bytes.begin() + static_cast<std::ptrdiff_t>(kept),
                          first.bytes.end(), frames.begin()));
    FUZZ_CHECK(std::all_of(frames.begin() + static_cast<std::ptrdiff_t>(first.bytes.size() - kept),
                           frames.end(), [](std::uint8_t b) { return b == 0; }));
  }
  if (limit != ceiling) {
    const Outcome all = decode(data, size, ceiling, nullptr);
    if (all.ok) {
      FUZZ_CHECK(all.channels == first.channels);
      FUZZ_CHECK(first.bytes.size() <= all.bytes.size());
      FUZZ_CHECK(std::equal(first.bytes.begin(), first.bytes.end(), all.bytes.begin()));
    }
  }
  return 0;
}
