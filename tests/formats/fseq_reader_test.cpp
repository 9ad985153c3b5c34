// The magic, the header and the linear frame rule on small FSEQ byte fixtures.
#include "fseq2ws2/formats/fseq_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/files.h"
#include "fseq_builder.h"

namespace fseq2ws2::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
Bytes linear(const Bytes& file, std::uint32_t f, std::size_t leds, const char* order = "GRB") {
  const FseqHeader h = read_fseq_header(file);
  Bytes out(leds * 3, 0xEE);
  extract_linear_frame(file, frame_start(h.data_offset, h.channel_count, f), h.channel_count,
                       parse_color_order(order), out);
  return out;
}

TEST(FseqReader, MagicAndHeader) {
  EXPECT_TRUE(has_fseq_magic(Bytes{'P', 'S', 'E', 'Q'}));
  for (const Bytes& b :
       {Bytes{}, Bytes{'P', 'S', 'E'}, Bytes{'p', 's', 'e', 'q'}, Bytes{'F', 'S', 'E', 'Q', 0}})
    EXPECT_FALSE(has_fseq_magic(b));

  Bytes file = make_fseq(0x01020304, 0x0A0B0C0D, {}, 300, 50);
  file.resize(19);
  const FseqHeader h = read_fseq_header(file);
  EXPECT_EQ(h.data_offset, 300);
  EXPECT_EQ(h.channel_count, 0x01020304u);
  EXPECT_EQ(h.frame_count_file, 0x0A0B0C0Du);
  EXPECT_EQ(h.step_time, 50);
  // Exactly 19 bytes with the frames beyond the end: every frame is black.
  Bytes nineteen = make_fseq(9, 2, pattern_frames(9, 2), 32);
  nineteen.resize(19);
  EXPECT_EQ(linear(nineteen, 0, 3), Bytes(9, 0));
  file.resize(18);
  EXPECT_THROW(read_fseq_header(file), Error);
}

TEST(FseqReader, FrameStartsNeedSixtyFourBits) {
  EXPECT_EQ(frame_start(65535, 0xFFFFFFFFu, 0xFFFFFFFFu), 65535ull + 0xFFFFFFFFull * 0xFFFFFFFFull);
}

TEST(FseqReader, LinearFrameTakesTheFirstChannelsPadsAndCutsAtTheFileEnd) {
  const Bytes frames = pattern_frames(9, 3);
  const Bytes file = make_fseq(9, 3, frames);
  // 9 channels, 5 LEDs: 3 LEDs from the file, 2 black.
  Bytes expect(frames.begin() + 9, frames.begin() + 18);
  expect.resize(15, 0);
  EXPECT_EQ(linear(file, 1, 5), expect);

  // 300 channels, 50 LEDs: only the first 150 channels, frame f still at 32 + 300 f.
  const Bytes wide = pattern_frames(300, 2);
  EXPECT_EQ(linear(make_fseq(300, 2, wide), 1, 50), Bytes(wide.begin() + 300, wide.begin() + 450));

  // The last frame half beyond the end: its present bytes, then zeros; a frame past the end: zeros.
  Bytes cut = file;
  cut.resize(cut.size() - 5);
  Bytes half(frames.begin() + 18, frames.begin() + 22);
  half.resize(9, 0);
  EXPECT_EQ(linear(cut, 2, 3), half);
  EXPECT_EQ(linear(cut, 7, 3), Bytes(9, 0));

  // A data offset inside the header reads the header bytes as channels.
  const Bytes low = make_fseq(6, 1, {}, 4);
  EXPECT_EQ(linear(low, 0, 2), Bytes(low.begin() + 4, low.begin() + 10));

  // Colour order applies to what was taken: BGR 1,2,3 gives 2,3,1.
  const Bytes bgr = make_fseq(3, 1, {1, 2, 3});
  EXPECT_EQ(linear(bgr, 0, 2, "BGR"), (Bytes{2, 3, 1, 0, 0, 0}));
}

TEST(FseqReader, ReadWholeFileNamesThePathOnFailure) {
  TempDir dir;
  write_file(dir.file("a.fseq"), Bytes{1, 2, 3});
  EXPECT_EQ(read_whole_file(dir.file("a.fseq")), (Bytes{1, 2, 3}));
  for (const std::string& bad : {dir.file("missing.fseq"), dir.path().string()}) {
    EXPECT_THAT([&] { read_whole_file(bad); }, ThrowsMessage<Error>(HasSubstr("«" + bad + "»")))
        << bad;
  }
}

}  // namespace
}  // namespace fseq2ws2::testing
