// Whole runs at the machine's limits, on every system: a file larger than the memory left, an
// output name near the file system's limit and segment sums beyond 64 bits. (The disk that
// fills up and the address-space limits are in robustness_posix_test.cpp.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/files.h"
#include "fseq2ws2/base/system.h"
#include "fseq2ws2/conversion/run.h"
#include "fseq2ws2/conversion/segments.h"
#include "fseq_builder.h"
#include "recording_host.h"
#include "sanitizers.h"
#include "sparse_file.h"

namespace fseq2ws2::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;

void run(RecordingHost& host) {
  std::ostringstream trace;
  convert(host, nullptr, trace);
}

TEST(MemoryBounds, FileLargerThanTheMemoryLeftIsMappedNotRead) {
  TempDir dir;
  const std::string fseq = dir.file("vast.fseq");
  write_file(fseq, make_fseq(30, 1, pattern_frames(30, 1)));
  // A sparse terabyte: nothing on disk, more than any machine this runs on has free.
  const std::error_code ec = make_sparse(fseq, 1ull << 40);
  if (ec) GTEST_SKIP() << "no sparse terabyte file here: " << ec.message();
  // Read into memory, it would not fit.
  const std::string prefix = "Недостаточно памяти, чтобы прочитать файл «" + fseq +
                             "»: он занимает около 1048576 МБ, а доступно около ";
  EXPECT_THAT([&] { read_whole_file(fseq); }, ThrowsMessage<Error>(StartsWith(prefix)));
  // Mapped, only the frame the header announces is read.
  RecordingHost h = host_for(fseq, "10");
  run(h);
  ASSERT_FALSE(h.boxes().empty());
  EXPECT_EQ(h.boxes().back().title, "Успех");
  EXPECT_EQ(std::filesystem::file_size(dir.file("vast_ws2.bin")), 780u + 10u);
}

// Found by fuzzing: the temporary file's name is 12 bytes longer than the target's, so a target
// name near the file system's limit of 255 bytes could not be written at all.
TEST(LongNames, RunWritesAnOutputWhoseNameIsNearTheFileSystemLimit) {
  TempDir dir;
  std::string base;
  while (base.size() < 246) base += "ш";  // 246 bytes: the output name takes 254
  const std::string fseq = dir.file(base + ".fseq");
  write_file(fseq, make_fseq(30, 3, pattern_frames(30, 3)));
  RecordingHost h = host_for(fseq, "10");
  run(h);
  EXPECT_EQ(h.boxes().back().title, "Успех") << h.boxes().back().text;
  const std::string out = base + "_ws2.bin";
  ASSERT_EQ(out.size(), 254u);
  EXPECT_EQ(read_ws2(dir.file(out)).frame_count, 3u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{base + ".fseq", out}));
}

// Found by fuzzing: sizes whose sum passes the 64-bit range saturated onto a count of
// 9223372036854775807 and were accepted, placing the next segment past the range's end.
TEST(SegmentSums, ASumBeyondSixtyFourBitsIsNeverTheLedCount) {
  constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
  for (const char* text : {"9223372036854775807, 5", "9223372036854775807,9223372036854775807",
                           "99999999999999999999999, 1"}) {
    EXPECT_THAT([&] { parse_segments(text, top); },
                ThrowsMessage<Error>(StartsWith("Ошибка парсинга сегментов: Сумма сегментов")))
        << text;
  }
  // A sum that reaches the top without passing it is still a valid cut.
  const auto segments = parse_segments("9223372036854775806, 1", top);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[1].start_led, top - 1);
  EXPECT_EQ(segments[1].end_led, top - 1);
}

}  // namespace
}  // namespace fseq2ws2::testing
