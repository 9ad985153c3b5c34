// WS2 encoding into byte sinks, and the atomic file it is written through.
#include "fseq2ws2/formats/ws2_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "failing_sink.h"
#include "fseq2ws2/base/atomic_file.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/palette.h"
#include "fseq2ws2/base/system.h"
#include "fseq_builder.h"

namespace fseq2ws2::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;

// The ramp wraps past 255, so byte 86 holds 258 mod 256 = 2. Since 3 shares no factor with 256,
// any 256 neighbouring bytes all differ, and a palette written a few bytes off its place fails the
// comparison.
Palette ramp_palette() {
  Palette palette{};
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i * 3);
  return palette;
}

long entries_in(const std::filesystem::path& dir) {
  return std::distance(std::filesystem::directory_iterator(dir), {});
}

TEST(Ws2Encoder, WritesTheLayoutAndReplacesAnExistingFile) {
  TempDir dir;
  const std::string path = dir.file("out.bin");
  write_file(path, std::string("old contents"));
  const Palette palette = ramp_palette();
  const Bytes indices = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  write_ws2(path, 5, 2, palette, indices);
  const Bytes b = read_file(path);
  // 12 header bytes, 768 of palette and 5 × 2 = 10 indices.
  ASSERT_EQ(b.size(), 790u);
  // Both counts are 32-bit little-endian, LEDs before frames; using 5 and 2 shows a swap.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 12), (Bytes{'W', 'S', '2', 0, 5, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_TRUE(std::equal(palette.begin(), palette.end(), b.begin() + 12));
  EXPECT_EQ(Bytes(b.begin() + 780, b.end()), indices);
  // One entry means the old file was replaced and no temporary stayed beside it.
  EXPECT_EQ(entries_in(dir.path()), 1);

  // The same bytes whatever the sink.
  MemorySink memory;
  encode_ws2(memory, 5, 2, palette, indices);
  EXPECT_EQ(memory.bytes(), b);
}

TEST(Ws2Encoder, ASinkThatFillsUpStopsTheEncodingWithItsError) {
  const Palette palette = ramp_palette();
  const Bytes indices(100, 7);
  MemorySink whole;
  encode_ws2(whole, 10, 10, palette, indices);
  // The whole output is 12 + 768 + 100 = 880 bytes. The limits stop it at the start, one byte
  // short of the header, right after the palette, one index later and one byte before the end.
  for (const std::size_t limit : {0u, 11u, 780u, 781u, 879u}) {
    FailingSink sink(limit);
    EXPECT_THAT([&] { encode_ws2(sink, 10, 10, palette, indices); },
                ThrowsMessage<Error>(HasSubstr("no room after")))
        << limit;
    EXPECT_EQ(sink.taken(), Bytes(whole.bytes().begin(), whole.bytes().begin() + limit)) << limit;
  }
}

TEST(AtomicFile, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  const std::string path = dir.file("show_ws2.bin");
  const std::string old_text = "the good old file";
  write_file(path, old_text);
  {
    AtomicFile file(path);
    // The limit falls among the indices: 780 bytes of header and palette, then 220 of the 10000.
    FailingSink full(1000, &file);  // the temporary gets 1000 bytes, as on a disk that fills up
    EXPECT_THAT([&] { encode_ws2(full, 100, 100, ramp_palette(), Bytes(10000, 1)); },
                ThrowsMessage<Error>(HasSubstr("no room after 1000 bytes")));
    // The temporary has a name only where the folder cannot take unnamed files.
    EXPECT_EQ(entries_in(dir.path()),
              sys::supports_unnamed_temporaries(dir.path().string()) ? 1 : 2);
  }
  // Checked after the inner scope, because a named temporary goes only when the AtomicFile is
  // destroyed.
  EXPECT_EQ(read_file(path), Bytes(old_text.begin(), old_text.end()));
  EXPECT_EQ(entries_in(dir.path()), 1);
}

TEST(AtomicFile, UnwritableFolderFailsNamingThePath) {
  // The message must quote the path the caller gave, not a temporary's name.
  const std::string path = "/nonexistent-folder-fseq2ws2/x.bin";
  EXPECT_THAT([&] { write_ws2(path, 1, 1, ramp_palette(), Bytes{0}); },
              ThrowsMessage<Error>(StartsWith("Не удалось записать файл «" + path + "»")));
}

}  // namespace
}  // namespace fseq2ws2::testing
