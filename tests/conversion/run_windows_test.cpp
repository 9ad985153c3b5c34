// Runs on Windows: a .fseq named with the dots and spaces Windows drops from a name's end writes
// the files of the name Windows reads.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fseq2ws2/conversion/run.h"
#include "fseq_builder.h"
#include "recording_host.h"

namespace fseq2ws2::testing {
namespace {

TEST(WindowsRuns, AShowTypedWithATrailingDotWritesTheFilesOfItsName) {
  for (const std::string typed : {"a.fseq.", "a.fseq. .", "a.fseq .."}) {
    TempDir dir;
    write_file(dir.file("a.fseq"), make_fseq(30, 3, pattern_frames(30, 3)));
    RecordingHost h = host_for(dir.file(typed), "10");
    std::ostringstream trace;
    const RunOutcome outcome = convert(h, nullptr, trace);
    ASSERT_TRUE(outcome.succeeded()) << typed << ": " << outcome.failure;
    ASSERT_EQ(outcome.files.size(), 1u);
    EXPECT_EQ(outcome.files[0].path, dir.file("a_ws2.bin")) << typed;
    EXPECT_EQ(read_ws2(dir.file("a_ws2.bin")).frame_count, 3u) << typed;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.fseq", "a_ws2.bin"})) << typed;
  }
}

}  // namespace
}  // namespace fseq2ws2::testing
