// Frames read through the frame source in any order and any width, from every way a file can
// hold them, against the frames the file was made from.
#include "fseq2ws2/formats/frame_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fseq2ws2/base/worker_pool.h"
#include "fseq_builder.h"
#include "fseq_compress.h"

namespace fseq2ws2::testing {
namespace {

using ::testing::HasSubstr;

// Frame f, channel c of the full channel space as the file's maker meant it: 0 where no frame
// or no channel was stored.
struct Show {
  std::string name;
  Bytes file;
  std::uint32_t space = 0;  // channels of a laid-out frame
  std::uint32_t stored = 0;
  std::uint32_t frames_stored = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // sparse (first, count)
  Bytes frames;                                                 // as stored, frame after frame
  std::uint8_t channel(std::uint64_t f, std::uint64_t c) const {
    if (f >= frames_stored) return 0;
    std::uint64_t at = 0;
    if (ranges.empty()) return c < stored ? frames[f * stored + c] : 0;
    for (const auto& [first, count] : ranges) {
      if (c >= first && c < first + count) return frames[f * stored + at + (c - first)];
      at += count;
    }
    return 0;
  }
};

std::vector<Show> shows() {
  std::vector<Show> out;
  const Bytes f = pattern_frames(70, 40);
  out.push_back({"plain", make_fseq(70, 40, f), 70, 70, 40, {}, f});
  out.push_back({"zstd in 7 blocks",
                 make_compressed_fseq(70, 40, f, {.block_starts = block_starts_every(40, 6)}),
                 70,
                 70,
                 40,
                 {},
                 f});
  out.push_back(
      {"zlib in 3 blocks",
       make_compressed_fseq(70, 40, f, {.codec = Codec::zlib, .block_starts = {0, 13, 29}}),
       70,
       70,
       40,
       {},
       f});
  out.push_back({"zstd frames without content size",
                 make_compressed_fseq(70, 40, f,
                                      {.block_starts = block_starts_every(40, 9),
                                       .zstd_content_size = false,
                                       .zstd_frames_per_block = 3}),
                 70,
                 70,
                 40,
                 {},
                 f});
  // The header announces 40 frames, the blocks and the plain file hold 25.
  const Bytes part(f.begin(), f.begin() + 70 * 25);
  out.push_back({"zstd holding fewer frames than announced",
                 make_compressed_fseq(70, 40, part, {.block_starts = block_starts_every(25, 10)}),
                 70,
                 70,
                 25,
                 {},
                 part});
  Bytes cut = make_fseq(70, 40, part);
  out.push_back({"plain cut short", cut, 70, 70, 25, {}, part});
  const Bytes sparse = pattern_frames(30, 40);
  out.push_back({"sparse zstd",
                 make_compressed_fseq(30, 40, sparse,
                                      {.block_starts = block_starts_every(40, 7),
                                       .sparse_ranges = {{50, 10}, {3, 20}}}),
                 60,
                 30,
                 40,
                 {{50, 10}, {3, 20}},
                 sparse});
  return out;
}

TEST(FrameSource, GivesAnyRangeOfFramesInAnyWidthAsTheFileMeantThem) {
  struct Read {
    std::uint64_t first, count;
    std::size_t width_less, width_more;  // the width: the channel space less or more this
  };
  // Forward through block ends, back to the start, inside one block, past the frames held and
  // past the frames announced, cut to fewer channels and padded to more.
  const Read reads[] = {{0, 5, 0, 0},   {5, 14, 0, 0}, {19, 21, 0, 0}, {0, 40, 0, 0},
                        {31, 2, 0, 0},  {2, 3, 0, 0},  {3, 30, 7, 0},  {10, 20, 0, 11},
                        {38, 10, 0, 0}, {24, 3, 0, 5}, {44, 2, 0, 0}};
  WorkerPool pool(4);
  for (const Show& show : shows()) {
    SCOPED_TRACE(show.name);
    FrameSource source(show.file, 40);
    EXPECT_EQ(source.header().channel_count, show.space);
    EXPECT_EQ(source.frames(), 40u);
    EXPECT_EQ(source.frames_held(), show.frames_stored);
    EXPECT_EQ(source.channels_held(0), show.space);
    EXPECT_EQ(source.channels_held(show.frames_stored - 1), show.space);
    EXPECT_EQ(source.channels_held(show.frames_stored), 0u);
    for (WorkerPool* on : {static_cast<WorkerPool*>(nullptr), &pool}) {
      for (const Read& r : reads) {
        const std::size_t width = show.space - r.width_less + r.width_more;
        Bytes got(r.count * width, 0xAA);
        source.read(r.first, r.count, got.data(), width, on);
        Bytes want(r.count * width);
        for (std::uint64_t g = 0; g < r.count; ++g) {
          for (std::size_t c = 0; c < width; ++c)
            want[g * width + c] = show.channel(r.first + g, c);
        }
        EXPECT_EQ(got, want) << "frames " << r.first << "+" << r.count << ", width " << width;
      }
    }
  }
}

TEST(FrameSource, PlainFramesAreReadWhereTheyLie) {
  const Bytes f = pattern_frames(70, 40);
  Bytes cut = make_fseq(70, 40, f);
  cut.resize(cut.size() - 70 * 5 - 20);  // frame 34 cut short, 35 on missing
  FrameSource source(cut, 40);
  ASSERT_TRUE(source.in_place());
  EXPECT_EQ(source.frame_in_file(3).data(), cut.data() + 32 + 3 * 70);
  EXPECT_EQ(source.frame_in_file(3).size(), 70u);
  EXPECT_EQ(source.frame_in_file(34).size(), 50u);
  EXPECT_TRUE(source.frame_in_file(35).empty());
  EXPECT_EQ(source.frames_held(), 34u);
  EXPECT_EQ(source.channels_held(34), 50u);
  EXPECT_FALSE(FrameSource(make_compressed_fseq(70, 40, f, {}), 40).in_place());
  // The same cut in a compressed file: its blocks give 34 frames and 50 channels.
  const Bytes part(f.begin(), f.begin() + 70 * 34 + 50);
  const Bytes packed = make_compressed_fseq(70, 40, part, {.block_starts = {0, 30}});
  FrameSource compressed(packed, 40);
  EXPECT_EQ(compressed.frames_held(), 34u);
  EXPECT_EQ(compressed.channels_held(33), 70u);
  EXPECT_EQ(compressed.channels_held(34), 50u);
  EXPECT_EQ(compressed.channels_held(35), 0u);
}

TEST(FrameSource, ABlockThatDoesNotDecodeFailsTheReadThatReachesIt) {
  const Bytes f = pattern_frames(70, 40);
  Bytes file = make_compressed_fseq(70, 40, f, {.block_starts = {0, 20}});
  file[block_pos(file, 1) + 6] ^= 0xff;  // inside the second block's data
  FrameSource source(file, 40);
  Bytes out(20 * 70);
  source.read(0, 20, out.data(), 70);  // the first block alone is whole
  EXPECT_EQ(out, Bytes(f.begin(), f.begin() + 20 * 70));
  try {
    source.read(15, 10, out.data(), 70);
    FAIL() << "the second block decoded";
  } catch (const FrameReadError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Сжатый блок 1 (кадров 20, начиная с кадра 20)"));
  }
}

}  // namespace
}  // namespace fseq2ws2::testing
