// Runs given something other than an .fseq file to read: they end at once in the failure path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "fseq_builder.h"
#include "recording_host.h"
#include "run.h"

namespace fseq2ws2::testing {
namespace {

TEST(HostileInputs, AFifoOrADeviceAsTheFseqFileFailsAtOnce) {
  TempDir dir;
  const std::string fifo = dir.file("show.fseq");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path, what;
  } cases[] = {
      {.path = fifo, .what = "именованный канал (FIFO)"},
      {.path = "/dev/zero", .what = "символьное устройство"},
      {.path = "/dev/urandom", .what = "символьное устройство"},
  };
  for (const auto& c : cases) {
    const int result = in_child([&] {
      RecordingHost host = host_for(c.path);
      std::ostringstream trace;
      const RunOutcome outcome = convert(host, nullptr, trace);
      const std::string expected =
          "Не удалось прочитать файл «" + c.path + "»: это " + c.what + ", а не обычный файл";
      if (outcome.failure == expected) return 0;
      std::cerr << outcome.failure << "\n";
      return 1;
    });
    EXPECT_EQ(result, 0) << c.path;
  }
}

}  // namespace
}  // namespace fseq2ws2::testing
