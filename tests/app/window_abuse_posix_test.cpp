// Many runs in one window: what a run takes it gives back, so the twentieth run leaves the
// program no bigger than the first.
#include <gtest/gtest.h>
#include <malloc.h>

#include <QPlainTextEdit>
#include <fstream>
#include <string>

#include "fseq_builder.h"
#include "sanitizers.h"
#include "window_support.h"

namespace fseq2ws2::testing {
namespace {

// Resident memory of this process in KiB, after handing freed memory back to the system.
long resident_kib() {
  malloc_trim(0);
  std::ifstream in("/proc/self/status");
  std::string key;
  long value = 0;
  std::string unit;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
    std::getline(in, unit);
  }
  return -1;
}

TEST(WindowUnderAbuse, TwentyRunsInOneWindowKeepMemoryFlat) {
  if (under_asan) GTEST_SKIP() << "the sanitizer's quarantine holds freed memory on purpose";
  TempDir dir;
  // 3072 LEDs x 400 frames: 3.7 MB of frames, several thousand colours.
  const std::string path = dir.file("show.fseq");
  write_file(path, make_fseq(9216, 400, pattern_frames(9216, 400)));
  TestWindow w;
  w.app.fseq_path() = QString::fromStdString(path);
  w.app.num_leds() = qs("3072");
  w.app.segments() = qs("1000,1000,1072");

  long after_first = 0;
  for (int run = 1; run <= 20; ++run) {
    w.fake.boxes.clear();
    w.app.convert();
    ASSERT_EQ(w.fake.boxes.size(), 1u);
    ASSERT_EQ(w.fake.boxes.back().title, qs("Успех")) << w.fake.boxes.back().text.toStdString();
    if (run == 1) after_first = resident_kib();
  }
  const long after_twentieth = resident_kib();
  std::printf("resident memory after run 1: %ld KiB, after run 20: %ld KiB\n", after_first,
              after_twentieth);
  RecordProperty("rss_after_1_kib", std::to_string(after_first));
  RecordProperty("rss_after_20_kib", std::to_string(after_twentieth));
  EXPECT_LT(after_twentieth - after_first, 4 * 1024);
}

}  // namespace
}  // namespace fseq2ws2::testing
