// Compressed FSEQ v2 files decoded into their uncompressed equivalent: the block shapes xLights
// writes and a few it could, every way a block or the index can be wrong, files that pass
// through untouched and the two real xLights files.
#include "fseq2ws2/formats/fseq_decompress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zstd.h>

#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/formats/fseq_reader.h"
#include "fseq_builder.h"
#include "fseq_compress.h"

namespace fseq2ws2::testing {
namespace {

using ::testing::AllOfArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::ThrowsMessage;

// What a compressed file must decode to: its own bytes up to data_offset, then the frames.
Bytes header_then(const Bytes& file, const Bytes& frames) {
  const std::size_t offset = file[4] | file[5] << 8;
  Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  out.insert(out.end(), frames.begin(), frames.end());
  return out;
}

std::string codec_name(Codec c) { return c == Codec::zstd ? "Zstd" : "Zlib"; }

// Every frame the header announces read through a stream, `step` frames at a time.
Bytes streamed(const Bytes& file, std::uint64_t step, std::uint64_t limit = all_frames) {
  FseqFrameStream stream(file, limit);
  const std::uint64_t frame = stream.header().channel_count;
  Bytes out(file.begin(), file.begin() + stream.header().data_offset);
  for (int pass = 0; pass < 2; ++pass) {
    // A second pass after a rewind gives the same frames.
    stream.rewind();
    out.resize(stream.header().data_offset);
    for (std::uint64_t f = 0; f < stream.frames(); f += step) {
      const std::uint64_t n = std::min(step, stream.frames() - f);
      const std::size_t at = out.size();
      out.resize(at + n * frame);
      stream.read(n, out.data() + at);
    }
  }
  return out;
}

// plain_fseq's frames padded with black to every frame asked for, as a stream reads them.
Bytes padded(const PlainFseq& p, std::uint64_t frames) {
  Bytes out(p.data.begin(), p.data.end());
  out.resize(p.header.data_offset + frames * p.header.channel_count, 0);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Files that decode.

struct RoundTrip {
  std::string name;
  std::uint32_t channels = 30;
  std::uint32_t frame_count = 0;    // announced by the header
  std::uint32_t stored_frames = 0;  // held by the blocks
  CompressedLayout layout;
  std::size_t cut_bytes = 0;            // taken off the end of the stored frames
  std::function<void(Bytes&)> patch{};  // applied to the built file's header
};

std::vector<RoundTrip> round_trips() {
  std::vector<RoundTrip> cases;
  for (const Codec c : {Codec::zstd, Codec::zlib}) {
    const std::string n = codec_name(c);
    cases.push_back({n + "OneBlock", 30, 20, 20, {.codec = c}});
    cases.push_back({n + "SeveralBlocksAndSpareEntries",
                     30,
                     50,
                     50,
                     {.codec = c, .block_starts = {0, 10, 23, 40}, .spare_entries = 2}});
    // 403 entries: the block count needs the high half of byte 20. Big enough for several
    // worker threads.
    cases.push_back({n + "ManyBlocksWithTwelveBitCount",
                     6000,
                     800,
                     800,
                     {.codec = c, .block_starts = block_starts_every(800, 2), .spare_entries = 3}});
    cases.push_back({n + "ExtraDataAfterTheLastBlock",
                     30,
                     50,
                     50,
                     {.codec = c, .block_starts = {0, 10, 30}, .extra_data = Bytes(77, 0xa5)}});
    cases.push_back({n + "HeaderAnnouncesMoreFramesThanStored",
                     30,
                     50,
                     37,
                     {.codec = c, .block_starts = {0, 10, 20, 30}}});
    cases.push_back(
        {n + "LastBlockEndsInsideAFrame", 30, 20, 20, {.codec = c, .block_starts = {0, 10}}, 7});
    // The last block's frames would take 128 GB; only what its bytes can give is set aside.
    cases.push_back({n + "HeaderAnnouncesFourBillionFrames",
                     30,
                     0xffffffff,
                     20,
                     {.codec = c, .block_starts = {0, 10}}});
    cases.push_back({n + "IndexOfSpareEntriesOnly",
                     30,
                     10,
                     0,
                     {.codec = c, .block_starts = {}, .spare_entries = 3}});
    // Before v2.1 the high half of byte 20 is no part of the block count.
    cases.push_back({n + "VersionTwoZeroIgnoresTheHighHalfOfByte20",
                     30,
                     20,
                     20,
                     {.codec = c, .block_starts = {0, 10}, .minor_version = 0},
                     0,
                     [](Bytes& b) { b[20] |= 0x30; }});
  }
  cases.push_back({"ZstdFramesWithoutContentSize",
                   30,
                   50,
                   50,
                   {.block_starts = {0, 10, 23, 40}, .zstd_content_size = false}});
  cases.push_back({"ZstdManyBlocksWithoutContentSize",
                   6000,
                   800,
                   800,
                   {.block_starts = block_starts_every(800, 3), .zstd_content_size = false}});
  cases.push_back({"ZstdConcatenatedFrames",
                   30,
                   50,
                   50,
                   {.block_starts = {0, 10, 23}, .zstd_frames_per_block = 3}});
  cases.push_back(
      {"ZstdConcatenatedFramesWithoutContentSize",
       30,
       50,
       50,
       {.block_starts = {0, 10, 23}, .zstd_content_size = false, .zstd_frames_per_block = 4}});
  return cases;
}

class DecodeRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(DecodeRoundTrip, GivesTheHeaderThenTheStoredFrames) {
  const RoundTrip& c = GetParam();
  Bytes frames = pattern_frames(c.channels, c.stored_frames);
  frames.resize(frames.size() - c.cut_bytes);
  Bytes file = make_compressed_fseq(c.channels, c.frame_count, frames, c.layout);
  if (c.patch) c.patch(file);
  ASSERT_TRUE(is_compressed_fseq(file));
  const Bytes expected = header_then(file, frames);
  const Bytes decoded = decode_fseq(file);
  ASSERT_EQ(decoded.size(), expected.size());
  EXPECT_TRUE(decoded == expected);
  // The pool's size changes only the speed.
  for (const unsigned workers : {1u, 3u}) {
    WorkerPool pool(workers);
    EXPECT_TRUE(decode_fseq(file, pool) == expected) << workers << " workers";
  }
  // Read as a stream, a few frames at a time: the same frames, black where the file has none.
  const std::uint64_t limit = std::min<std::uint64_t>(c.frame_count, 5000);
  const PlainFseq plain = plain_fseq(file, limit);
  for (const std::uint64_t step : {1u, 7u, 1000u}) {
    EXPECT_TRUE(streamed(file, step, limit) == padded(plain, limit)) << step;
  }
  if (c.frame_count < 5000) {
    FseqFrameStream stream(file, all_frames);
    EXPECT_EQ(stream.frames_held(), plain.frames_held);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DecodeRoundTrip, ::testing::ValuesIn(round_trips()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Files that must fail, naming the block and the reason.

struct Flavour {
  std::string name;
  Codec codec;
  bool content_size;
};
const Flavour flavours[] = {
    {.name = "ZstdWithContentSize", .codec = Codec::zstd, .content_size = true},
    {.name = "ZstdWithoutContentSize", .codec = Codec::zstd, .content_size = false},
    {.name = "Zlib", .codec = Codec::zlib, .content_size = false}};

struct Broken {
  std::string name;
  std::function<void(Bytes&)> damage;
  std::vector<std::string> message_parts;
  // 6000 channels, 1000 frames: one block of 300 frames, then 350 blocks of 2.
  bool many_blocks = false;
};

void set_first_frame(Bytes& b, std::size_t entry, std::uint32_t frame) {
  put_u32_le(b, index_entry_pos(entry), frame);
}
void add_to_length(Bytes& b, std::size_t entry, int delta) {
  put_u32_le(b, index_entry_pos(entry) + 4, get_u32_le(b, index_entry_pos(entry) + 4) + delta);
}

// Base file: 30 channels, 50 frames, blocks from frames 0, 10, 20, 30, 40, then 2 spares.
const Broken broken_files[] = {
    {.name = "BlockBytesThatAreNoStream",
     .damage =
         [](Bytes& b) {
           for (std::size_t i = 0; i < 4; ++i) b[block_pos(b, 2) + i] = 0xff;
         },
     .message_parts = {"Сжатый блок 2 (", "не распаковывается"}},
    {.name = "BlockCutShortByTheIndex",
     .damage = [](Bytes& b) { add_to_length(b, 2, -1); },
     .message_parts = {"Сжатый блок 2 (", "не распаковывается"}},
    {.name = "BlockWithAByteAfterItsStream",
     .damage = [](Bytes& b) { add_to_length(b, 2, 1); },
     .message_parts = {"Сжатый блок 2 (", "не распаковывается"}},
    {.name = "BlockHoldingFewerFramesThanTheIndexSays",
     .damage = [](Bytes& b) { set_first_frame(b, 3, 33); },
     .message_parts = {"Сжатый блок 2 (", "кадрам нужно 390"}},
    {.name = "BlockHoldingMoreFramesThanTheIndexSays",
     .damage = [](Bytes& b) { set_first_frame(b, 3, 27); },
     .message_parts = {"Сжатый блок 2 (", "больше чем в 210 байт"}},
    {.name = "LastBlockHoldingMoreFramesThanAnnounced",
     .damage = [](Bytes& b) { put_u32_le(b, 14, 45); },
     .message_parts = {"Сжатый блок 4 (", "больше чем в 150 байт"}},
    {.name = "LastBlockCutByTheEndOfTheFile",
     .damage = [](Bytes& b) { b.resize(block_pos(b, 4) + 3); },
     .message_parts = {"Сжатый блок 4 (", "выходит за конец файла"}},
    {.name = "BlockLengthReachingPastTheFile",
     .damage = [](Bytes& b) { put_u32_le(b, index_entry_pos(1) + 4, 0xfffffff0); },
     .message_parts = {"Сжатый блок 1 (", "выходит за конец файла"}},
    {.name = "IndexLongerThanTheFile",
     .damage = [](Bytes& b) { b.resize(50); },
     .message_parts = {"Индекс сжатых блоков", "не помещается в файл длиной 50 байт"}},
    {.name = "IndexRunningIntoTheFrames",
     .damage = [](Bytes& b) { put_u16_le(b, 4, 60); },
     .message_parts = {"Индекс сжатых блоков", "начинаются раньше, с байта 60"}},
    {.name = "CompressionType3",
     .damage = [](Bytes& b) { b[20] = (b[20] & 0xf0) | 3; },
     .message_parts = {"тип сжатия 3"}},
    {.name = "CompressionType15",
     .damage = [](Bytes& b) { b[20] = (b[20] & 0xf0) | 15; },
     .message_parts = {"тип сжатия 15"}},
    {.name = "BlockStartingBeforeThePreviousOne",
     .damage = [](Bytes& b) { set_first_frame(b, 3, 15); },
     .message_parts = {"Сжатый блок 3 (", "раньше предыдущего блока (кадр 20)"}},
    {.name = "FirstBlockNotAtFrameZero",
     .damage = [](Bytes& b) { set_first_frame(b, 0, 5); },
     .message_parts = {"Сжатый блок 0 (", "с кадра 0"}},
    {.name = "ChannelCountNoBlockCanHold",
     .damage = [](Bytes& b) { put_u32_le(b, 10, 0xffffffff); },
     .message_parts = {"Сжатый блок 0 (", "кадрам нужно 42949672950"}},
    // Block 0 (300 frames) fails only once all of it is decoded; block 100 fails at its first
    // byte, sooner, on another thread or before decoding starts. The lower one is named.
    {"TwoBadBlocksDecodedAtOnce",
     [](Bytes& b) {
       set_first_frame(b, 1, 301);
       for (std::size_t i = 0; i < 4; ++i) b[block_pos(b, 100) + i] = 0xff;
     },
     {"Сжатый блок 0 (", "кадрам нужно 1806000"},
     true},
};

class DecodeFailure : public ::testing::TestWithParam<std::tuple<Flavour, Broken>> {};

TEST_P(DecodeFailure, ThrowsErrorNamingBlockAndReason) {
  const auto& [flavour, broken] = GetParam();
  const std::uint32_t channels = broken.many_blocks ? 6000 : 30;
  const std::uint32_t frame_count = broken.many_blocks ? 1000 : 50;
  std::vector<std::uint32_t> starts = block_starts_every(frame_count, 10);
  if (broken.many_blocks) {
    starts = {0};
    for (std::uint32_t f = 300; f < frame_count; f += 2) starts.push_back(f);
  }
  const CompressedLayout layout{.codec = flavour.codec,
                                .block_starts = starts,
                                .spare_entries = 2,
                                .zstd_content_size = flavour.content_size};
  Bytes file =
      make_compressed_fseq(channels, frame_count, pattern_frames(channels, frame_count), layout);
  ASSERT_NO_THROW(decode_fseq(file));  // the undamaged file decodes
  broken.damage(file);
  std::vector<::testing::Matcher<std::string>> parts;
  for (const auto& part : broken.message_parts) parts.push_back(HasSubstr(part));
  if (broken.many_blocks) parts.push_back(Not(HasSubstr("блок 100")));
  EXPECT_THAT([&] { decode_fseq(file); }, ThrowsMessage<Error>(AllOfArray(parts)));
  WorkerPool one(1);
  EXPECT_THAT([&] { decode_fseq(file, one); }, ThrowsMessage<Error>(AllOfArray(parts)));
  EXPECT_THAT([&] { streamed(file, 3); }, ThrowsMessage<Error>(AllOfArray(parts)));
}

INSTANTIATE_TEST_SUITE_P(Damage, DecodeFailure,
                         ::testing::Combine(::testing::ValuesIn(flavours),
                                            ::testing::ValuesIn(broken_files)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

// ---------------------------------------------------------------------------------------------
// Decoding goes no further than the frames asked for and the header announces.

// Flips the last bytes of the file's only block: only a decoder that reaches its end sees it.
void break_block_end(Bytes& file) {
  const std::size_t end = block_pos(file, 0) + get_u32_le(file, index_entry_pos(0) + 4);
  for (std::size_t i = end - 6; i < end; ++i) file[i] ^= 0x5a;
}

TEST(BoundedDecoding, StopsAtTheFramesAskedForAndNeverReadsPastThem) {
  constexpr std::uint32_t channels = 3000, frames = 400;
  const Bytes all = pattern_frames(channels, frames);
  for (const Codec c : {Codec::zstd, Codec::zlib}) {
    SCOPED_TRACE(codec_name(c));
    Bytes one_block = make_compressed_fseq(channels, frames, all, {.codec = c});
    break_block_end(one_block);
    EXPECT_THROW(decode_fseq(one_block), Error);
    // Several blocks, the ones after frame 120 broken beyond repair.
    Bytes many = make_compressed_fseq(channels, frames, all,
                                      {.codec = c, .block_starts = {0, 100, 200, 300}});
    for (std::size_t i = 0; i < 8; ++i) many[block_pos(many, 2) + i] = 0xff;
    put_u32_le(many, index_entry_pos(3) + 4, 0xfffffff0);
    EXPECT_THROW(decode_fseq(many), Error);
    for (const Bytes* file : {&one_block, &many}) {
      for (const std::uint64_t limit : {0u, 1u, 10u, 120u}) {
        const PlainFseq p = plain_fseq(*file, limit);
        const Bytes expected =
            header_then(*file, Bytes(all.begin(), all.begin() + limit * channels));
        EXPECT_TRUE(Bytes(p.data.begin(), p.data.end()) == expected) << limit;
        EXPECT_EQ(p.frames_held, limit);
        EXPECT_EQ(p.header.channel_count, channels);
      }
    }
  }
}

// The whole read and the stream agree on broken data: a last block that holds fewer frames than
// the run asks for is read to its end (its broken end found, not taken for a short block), and a
// zstd frame asking for a window the stream would refuse is refused by the whole read too.
TEST(BoundedDecoding, BrokenDataFailsTheSameWayWhicheverWayTheFileIsRead) {
  constexpr std::uint32_t channels = 300;
  const Bytes stored = pattern_frames(channels, 100);
  std::vector<std::pair<std::string, Bytes>> files;
  for (const Codec c : {Codec::zstd, Codec::zlib}) {
    // The header announces 400 frames; the one block holds 100 and its last bytes are broken.
    Bytes short_block = make_compressed_fseq(channels, 400, stored, {.codec = c});
    break_block_end(short_block);
    files.emplace_back(codec_name(c) + " short block", short_block);
  }
  {
    // The same frames as one zstd frame of unknown size written with a 256 MiB window.
    Bytes file = make_compressed_fseq(channels, 100, stored, {});
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 28);
    Bytes frame(ZSTD_compressBound(stored.size()));
    ZSTD_outBuffer out{frame.data(), frame.size(), 0};
    ZSTD_inBuffer in{stored.data(), stored.size() / 2, 0};
    ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_continue);
    in = ZSTD_inBuffer{stored.data() + stored.size() / 2, stored.size() - stored.size() / 2, 0};
    while (ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_end) != 0) {
    }
    ZSTD_freeCCtx(cctx);
    frame.resize(out.pos);
    file.resize(block_pos(file, 0));
    file.insert(file.end(), frame.begin(), frame.end());
    put_u32_le(file, index_entry_pos(0) + 4, static_cast<std::uint32_t>(frame.size()));
    files.emplace_back("zstd window", file);
  }
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    for (const std::uint64_t limit : {std::uint64_t{50}, std::uint64_t{200}, all_frames}) {
      SCOPED_TRACE(limit);
      std::string whole, stream;
      try {
        plain_fseq(file, limit);
      } catch (const Error& e) {
        whole = e.what();
      }
      try {
        FseqFrameStream s(file, limit);
        Bytes frames(static_cast<std::size_t>(s.frames() * channels));
        s.read(s.frames(), frames.data());
      } catch (const Error& e) {
        stream = e.what();
      }
      // Two hundred frames and more need the broken part (fifty may or may not, as the codec
      // checks its data in pieces of its own).
      if (limit != 50) {
        EXPECT_THAT(whole, ::testing::StartsWith("Сжатый блок 0 (кадров"));
        if (name == "zstd window") {
          EXPECT_THAT(whole, ::testing::HasSubstr("окно сжатия слишком велико"));
        }
      }
      // The codecs' one-shot and streaming calls may word the fault differently.
      EXPECT_EQ(stream.substr(0, stream.find(':')), whole.substr(0, whole.find(':')));
    }
  }
}

TEST(BoundedDecoding, NeverPastTheFramesTheHeaderAnnounces) {
  // The blocks hold 50 frames, the header announces 35: the block from frame 40 is not needed.
  const Bytes frames = pattern_frames(30, 50);
  for (const Codec c : {Codec::zstd, Codec::zlib}) {
    Bytes file = make_compressed_fseq(30, 50, frames,
                                      {.codec = c, .block_starts = block_starts_every(50, 10)});
    put_u32_le(file, 14, 35);
    const PlainFseq p = plain_fseq(file, all_frames);
    EXPECT_TRUE(Bytes(p.data.begin(), p.data.end()) ==
                header_then(file, Bytes(frames.begin(), frames.begin() + 35 * 30)));
    EXPECT_EQ(p.frames_held, 35u);
  }
}

TEST(BoundedDecoding, CountsTheWholeFramesTheFileHolds) {
  struct Case {
    std::string name;
    Bytes file;
    std::uint64_t limit, held;
  };
  const Bytes frames = pattern_frames(30, 20);
  Bytes cut_plain = make_fseq(30, 50, frames);
  cut_plain.resize(cut_plain.size() - 7);
  const Case cases[] = {
      {"plain, all there", make_fseq(30, 20, frames), all_frames, 20},
      {"plain, announcing more", make_fseq(30, 50, frames), all_frames, 20},
      {"plain, the last frame cut", cut_plain, all_frames, 19},
      {"plain, fewer asked for", make_fseq(30, 50, frames), 5, 5},
      {"zstd, announcing more", make_compressed_fseq(30, 50, frames, {.block_starts = {0, 10}}),
       all_frames, 20},
      {"zlib, spare entries only",
       make_compressed_fseq(30, 10, {},
                            {.codec = Codec::zlib, .block_starts = {}, .spare_entries = 2}),
       all_frames, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(plain_fseq(c.file, c.limit).frames_held, c.held) << c.name;
}

// ---------------------------------------------------------------------------------------------
// Sparse files: each frame stores only the listed channel ranges, back to back.

// The frames as they lie on the full channel space.
Bytes spread(const Bytes& stored, std::uint32_t stored_channels,
             const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges,
             std::uint32_t space) {
  Bytes out;
  for (std::size_t f = 0; f * stored_channels < stored.size(); ++f) {
    Bytes frame(space, 0);
    std::size_t at = f * stored_channels;
    for (const auto& [first, count] : ranges) {
      for (std::uint32_t i = 0; i < count && at < stored.size(); ++i)
        frame[first + i] = stored[at++];
    }
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

TEST(SparseFseq, FramesLandOnTheirTrueChannels) {
  // Listed out of order: the stored frame follows the list, not the channel order.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {{500, 18}, {100, 12}};
  const Bytes frames = pattern_frames(30, 20);
  struct Case {
    std::string name;
    Bytes file;
    std::size_t stored;  // bytes of frames the file holds
  };
  Bytes cut = make_plain_sparse(30, 20, frames, ranges);
  cut.resize(cut.size() - 5);
  const Case cases[] = {
      {"plain", make_plain_sparse(30, 20, frames, ranges), 600},
      {"plain, the last frame cut", cut, 595},
      {"zstd",
       make_compressed_fseq(30, 20, frames, {.block_starts = {0, 7}, .sparse_ranges = ranges}),
       600},
      {"zlib",
       make_compressed_fseq(
           30, 20, frames, {.codec = Codec::zlib, .block_starts = {0, 7}, .sparse_ranges = ranges}),
       600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlainFseq p = plain_fseq(c.file, all_frames);
    EXPECT_EQ(p.header.channel_count, 518u);
    EXPECT_EQ(read_fseq_header(p.data).channel_count, 518u);
    const std::size_t offset = p.header.data_offset;
    Bytes expected = spread(Bytes(frames.begin(), frames.begin() + c.stored), 30,
                            {ranges.begin(), ranges.end()}, 518);
    ASSERT_EQ(p.data.size(), offset + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), p.data.begin() + offset));
    // Only the first frames when fewer are asked for.
    EXPECT_EQ(plain_fseq(c.file, 3).data.size(), offset + 3 * 518);
  }
}

TEST(SparseFseq, RangesThatCannotBeRightAreRefused) {
  struct Case {
    std::string name;
    std::uint32_t channels;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    std::string message;
  };
  const Case cases[] = {
      {"overlapping", 30, {{100, 12}, {105, 18}}, "перекрываются: 101–112 и 106–123"},
      {"past 2^24", 30, {{0xfffff0, 30}}, "16777201–16777230 разреженного файла FSEQ выходит"},
      {"adding up to less",
       30,
       {{0, 12}, {50, 10}},
       "вместе дают 22 каналов, а в каждом кадре хранится 30"},
      {"adding up to more", 30, {{0, 12}, {50, 20}}, "вместе дают 32 каналов"},
  };
  for (const Case& c : cases) {
    const Bytes frames = pattern_frames(c.channels, 4);
    for (Bytes file : {make_plain_sparse(c.channels, 4, frames, c.ranges),
                       make_compressed_fseq(c.channels, 4, frames, {.sparse_ranges = c.ranges})}) {
      EXPECT_THAT([&] { plain_fseq(file, all_frames); }, ThrowsMessage<Error>(HasSubstr(c.message)))
          << c.name;
    }
  }
  // A list running into the frames.
  Bytes file = make_plain_sparse(30, 4, pattern_frames(30, 4), {{0, 30}});
  file[22] = 9;
  EXPECT_THAT([&] { plain_fseq(file, all_frames); },
              ThrowsMessage<Error>(HasSubstr("Список диапазонов каналов файла FSEQ (9 шт.")));
}

// ---------------------------------------------------------------------------------------------
// Files that are not compressed pass through as they are, in the same buffer.

TEST(DecodeFseq, FilesWithoutCompressionPassThroughUnchangedAndUncopied) {
  const Bytes plain = make_fseq(30, 4, pattern_frames(30, 4));
  struct Case {
    std::string name;
    std::function<void(Bytes&)> shape;
  } cases[] = {
      {.name = "v2 without compression", .shape = [](Bytes&) {}},
      // In v1, bytes 20 and 21 are the universe count, not compression settings.
      {"v1 with a universe count",
       [](Bytes& b) {
         b[7] = 1;
         b[20] = 1;
         b[21] = 2;
       }},
      // Only the low half of byte 20 is the compression type.
      {"v2.2 with block-count bits but no compression",
       [](Bytes& b) {
         b[6] = 2;
         b[20] = 0x10;
       }},
      {.name = "v2 too short for a compression byte",
       .shape =
           [](Bytes& b) {
             b[20] = 1;
             b.resize(20);
           }},
      {.name = "v3", .shape = [](Bytes& b) { b[7] = 3, b[20] = 1; }},
      {.name = "no magic", .shape = [](Bytes& b) { b[0] = 'p', b[20] = 1; }},
  };
  for (const auto& c : cases) {
    Bytes file = plain;
    c.shape(file);
    const Bytes original = file;
    const std::uint8_t* buffer = file.data();
    EXPECT_FALSE(is_compressed_fseq(file)) << c.name;
    const Bytes out = decode_fseq(std::move(file));
    EXPECT_EQ(out, original) << c.name;
    EXPECT_EQ(out.data(), buffer) << c.name;
  }
}

TEST(DecodeFseq, CompressionTypesAreRecognisedFromTheLowHalfOfByte20) {
  Bytes file = make_fseq(30, 4, pattern_frames(30, 4));
  file[6] = 2;
  for (const std::uint8_t byte20 : {0x01, 0x02, 0x03, 0x0f, 0x11, 0xf2}) {
    file[20] = byte20;
    EXPECT_TRUE(is_compressed_fseq(file)) << int{byte20};
  }
}

TEST(DecodeFseq, CompressedFileCutInsideTheFixedHeaderIsRefused) {
  for (const std::size_t size : {21u, 22u, 31u}) {
    Bytes file = make_fseq(30, 4, pattern_frames(30, 4));
    file[20] = 0x01;
    file[21] = 1;
    file.resize(size);
    EXPECT_THROW(decode_fseq(file), Error) << size;
  }
}

// ---------------------------------------------------------------------------------------------
// The real xLights files.

TEST(DecodeFseq, RealXlightsFilesDecodeToEveryFrame) {
  struct Case {
    std::string file;
    std::uint32_t channels, frames;
  } cases[] = {{.file = "0818.fseq", .channels = 3572, .frames = 1200},
               {.file = "1028chase3.fseq", .channels = 17852, .frames = 4091}};
  for (const auto& c : cases) {
    const Bytes file = read_file(std::string(FSEQ2WS2_REAL_DIR) + "/" + c.file);
    ASSERT_GT(file.size(), 32u) << c.file;
    const FseqHeader h = read_fseq_header(file);
    ASSERT_EQ(h.channel_count, c.channels) << c.file;
    ASSERT_EQ(h.frame_count_file, c.frames) << c.file;
    const Bytes decoded = decode_fseq(file);
    EXPECT_EQ(decoded.size(), std::size_t{h.data_offset} + std::size_t{c.channels} * c.frames)
        << c.file;
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + h.data_offset, decoded.begin())) << c.file;
  }
}

}  // namespace
}  // namespace fseq2ws2::testing
