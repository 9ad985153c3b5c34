// A layout or a networks file that is not a regular file: refused at once, never waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <string>

#include "child_process.h"
#include "fseq2ws2/layout/placement.h"
#include "fseq2ws2/layout/xlights_models.h"
#include "fseq_builder.h"
#include "load_failure.h"

namespace fseq2ws2 {
namespace {

using testing::in_child;

// Opening a FIFO for reading normally blocks until a writer appears, and this test opens none. The
// refusal must therefore come before a blocking open, with a message that names the path and the
// kind of file.
TEST(HostileLayoutFiles, AFifoAsTheLayoutIsRefusedWithoutWaiting) {
  testing::TempDir dir;
  const std::string fifo = dir.file("xlights_rgbeffects.xml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The verdict travels as the lambda's return value: 0 for the exact text, otherwise 1 after the
  // text received is printed.
  EXPECT_EQ(in_child([&] {
              const std::string message = load_failure(fifo);
              const std::string expected = "Ошибка парсинга XML: «" + fifo +
                                           "» — это именованный канал (FIFO), а не обычный файл";
              if (message == expected) return 0;
              std::cerr << message << "\n";
              return 1;
            }),
            0);
}

TEST(HostileLayoutFiles, AFifoAsTheNetworksFileIsAProblemNotAHang) {
  testing::TempDir dir;
  const std::string layout = dir.file("xlights_rgbeffects.xml");
  // The layout itself is a regular file with one model at a plain channel number, leaving the FIFO
  // as the one obstacle.
  testing::write_file(layout, testing::make_layout_xml({{"A", "1", "3"}}));
  const std::string fifo = dir.file("xlights_networks.xml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(in_child([&] {
              // No path to the FIFO is passed: it is found by its name beside the layout. A bad
              // networks file must not throw here; it is reported in the returned placement.
              const Placement placement = place_models(read_layout_file(layout));
              const std::string expected = "файл xlights_networks.xml не читается: «" + fifo +
                                           "» — это именованный канал (FIFO), а не обычный файл";
              if (placement.networks_problem == expected && !placement.networks) return 0;
              std::cerr << placement.networks_problem << "\n";
              return 1;
            }),
            0);
}

}  // namespace
}  // namespace fseq2ws2
