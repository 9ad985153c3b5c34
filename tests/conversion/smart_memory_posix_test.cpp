// A smart-mode run whose frames are far larger than the memory the process may take: the layout's
// frame rule is applied part by part, so the run fits an address-space limit (set in a forked
// child, which POSIX alone can do).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "fseq2ws2/conversion/run.h"
#include "fseq2ws2/layout/layout_stage.h"
#include "fseq_builder.h"
#include "recording_host.h"
#include "sanitizers.h"

namespace fseq2ws2 {
namespace {

TEST(SmartMemory, SixtyThousandFramesWithALayoutFitFiveHundredMegabytes) {
  if (testing::under_asan)
    GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
  // 3072 LEDs x 60,000 frames are 553 MB of strip frames; the file itself stores two.
  testing::TempDir dir;
  const std::string fseq = dir.file("big.fseq");
  testing::write_file(fseq, testing::make_fseq(9216, 60000, testing::pattern_frames(9216, 2)));
  const std::string xml = dir.file("xlights_rgbeffects.xml");
  testing::write_file(xml, testing::make_layout_xml({{"A", "1", "1000"}, {"B", "3013", "2072"}}));
  EXPECT_EQ(testing::in_child(
                [&] {
                  std::ifstream statm("/proc/self/statm");
                  std::uint64_t pages = 0;
                  statm >> pages;
                  const rlim_t limit = pages * 4096 + (512ull << 20);
                  const rlimit as{limit, limit};
                  if (::setrlimit(RLIMIT_AS, &as) != 0) return 3;
                  testing::RecordingHost host = testing::host_for(fseq, "3072");
                  host.settings.xml_path = xml;
                  std::ostringstream trace;
                  convert(host, &xlights_layout_stage(), trace);
                  if (host.boxes().empty() || host.boxes().back().title != "Успех") {
                    std::cerr << (host.boxes().empty() ? "" : host.boxes().back().text) << "\n";
                    return 1;
                  }
                  return 0;
                },
                60),
            0);
  EXPECT_EQ(std::filesystem::file_size(dir.file("big_ws2.bin")), 780u + 3072u * 60000u);
}

}  // namespace
}  // namespace fseq2ws2
