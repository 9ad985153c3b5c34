// Whole runs of compressed and sparse files: each gives what its plain twin gives.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fseq2ws2/conversion/run.h"
#include "fseq_builder.h"
#include "fseq_compress.h"
#include "recording_host.h"

namespace fseq2ws2::testing {
namespace {

TEST(SparseFseq, RunPutsEachChannelOnItsOwnLed) {
  // Channels 3-8 stored: LED 0 stays black, LEDs 1 and 2 get the stored colours.
  TempDir dir;
  const Bytes frames = pattern_frames(6, 4);
  // A range is a first channel, counted from 0, and a count: {3, 6} means channels 3 to 8.
  // `frames` holds just these six bytes a frame, with nothing for LED 0.
  write_file(dir.file("s.fseq"), make_plain_sparse(6, 4, frames, {{3, 6}}));
  // The same data in two blocks, starting at frames 0 and 2, so the run has to cross from one
  // block to the next.
  write_file(
      dir.file("z.fseq"),
      make_compressed_fseq(6, 4, frames, {.block_starts = {0, 2}, .sparse_ranges = {{3, 6}}}));
  for (const std::string stem : {"s", "z"}) {
    RecordingHost h = host_for(dir.file(stem + ".fseq"), "3");
    // With RGB order the three stored bytes are red, green and blue as they stand, and the
    // comparison below needs no swap.
    h.settings.color_order = "RGB";
    std::ostringstream trace;
    convert(h, nullptr, trace);
    ASSERT_EQ(h.boxes().back().title, "Успех") << trace.str();
    const Ws2File w = read_ws2(dir.file(stem + "_ws2.bin"));
    for (std::size_t f = 0; f < 4; ++f) {
      EXPECT_EQ(w.rgb(f, 0), 0u);
      for (std::size_t l = 1; l < 3; ++l) {
        // Stored data starts at LED 1, hence `l - 1`: frame 1, LED 2 is at 1 x 6 + 1 x 3 = 9.
        // Eight stored pixels and black are at most nine colours, few enough for the palette to
        // keep them exactly.
        const std::uint8_t* p = frames.data() + f * 6 + (l - 1) * 3;
        EXPECT_EQ(w.rgb(f, l), std::uint32_t{p[0]} << 16 | p[1] << 8 | p[2]) << f << " " << l;
      }
    }
  }
}

struct TwinCase {
  std::string name;
  Codec codec;
  // `stored_frames` may be less than `frame_count`: with 40 and 33 the data ends three frames into
  // the block that starts at frame 30.
  std::uint32_t frame_count, stored_frames;
};

class CompressedRun : public ::testing::TestWithParam<TwinCase> {};

TEST_P(CompressedRun, GivesTheSameFilesAndLogAsTheUncompressedTwin) {
  const TwinCase& c = GetParam();
  constexpr std::uint32_t channels = 180;  // 60 LEDs
  // Many colours, so the palette is really quantised rather than taken as it comes.
  Bytes frames = pattern_frames(channels, c.stored_frames);
  // The cast keeps the low byte: i = 9 gives 279, so 23. As 31 is odd, the mask takes all 256
  // values before it repeats.
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] ^= static_cast<std::uint8_t>(i * 31);
  TempDir dir;
  write_file(dir.file("plain.fseq"), make_fseq(channels, c.frame_count, frames));
  write_file(dir.file("packed.fseq"),
             make_compressed_fseq(channels, c.frame_count, frames,
                                  {.codec = c.codec,
                                   .block_starts = block_starts_every(c.frame_count, 10),
                                   .spare_entries = 1,
                                   .zstd_content_size = false}));

  // Both twins run with the same settings. The segments 25 and 35 add up to the 60 LEDs and give
  // two output files, _c1 and _c2.
  auto run = [&](const std::string& stem) {
    RecordingHost h;
    h.settings.fseq_path = dir.file(stem + ".fseq");
    h.settings.num_leds = "60";
    h.settings.segments = "25,35";
    std::ostringstream trace;
    convert(h, nullptr, trace);
    EXPECT_EQ(trace.str(), "") << stem;
    return h;
  };
  const RecordingHost plain = run("plain");
  RecordingHost packed = run("packed");

  // The file name is the only difference allowed.
  std::vector<Event> renamed = plain.events;
  for (Event& e : renamed) {
    // Ends because "packed" does not contain "plain", so each pass leaves one match fewer.
    for (std::size_t p; (p = e.text.find("plain")) != std::string::npos;)
      e.text.replace(p, 5, "packed");
  }
  // Compares the events in order, so a message added, lost or moved by decompression fails the
  // test.
  EXPECT_EQ(packed.events, renamed);
  ASSERT_EQ(packed.boxes().size(), 1u);
  EXPECT_EQ(packed.boxes()[0].title, "Успех");
  for (const std::string seg : {"_c1.bin", "_c2.bin"}) {
    const Bytes a = read_file(dir.file("plain" + seg));
    // Two empty files would be equal, so the plain one must have content before the comparison
    // counts.
    ASSERT_FALSE(a.empty()) << seg;
    EXPECT_TRUE(read_file(dir.file("packed" + seg)) == a) << seg;
  }
}

// The name becomes the end of the test's name, where GoogleTest allows only letters, digits and
// underscores, and it must be unique.
INSTANTIATE_TEST_SUITE_P(Twins, CompressedRun,
                         ::testing::Values(TwinCase{"Zstd", Codec::zstd, 40, 40},
                                           TwinCase{"Zlib", Codec::zlib, 40, 40},
                                           TwinCase{"ZstdCutShort", Codec::zstd, 40, 33}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace fseq2ws2::testing
