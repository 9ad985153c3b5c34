// Runs given something other than an .fseq file to read: they end at once in the failure path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "fseq2ws2/conversion/run.h"
#include "fseq_builder.h"
#include "recording_host.h"

namespace fseq2ws2::testing {
namespace {

// Converts from and onto names that aren't ordinary separate files and compares the refusal text
// exactly. Each special input runs through in_child, whose lambda returns 0 when the failure text
// matches; on a mismatch it prints the text it got and returns 1. The link test runs in the test
// process and compares the show's bytes before and after.
TEST(HostileInputs, AFifoOrADeviceAsTheFseqFileFailsAtOnce) {
  TempDir dir;
  const std::string fifo = dir.file("show.fseq");
  // Nobody opens this FIFO for writing, so a plain blocking open for reading would wait forever,
  // while the two devices never reach an end of file.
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

// An output name that is a link to the show: the file written would have been the show itself,
// reported as a success.
TEST(HostileInputs, AnOutputThatLinksToTheShowIsRefusedAndTheShowStays) {
  TempDir dir;
  const std::string show = dir.file("show.fseq");
  write_file(show, make_fseq(30, 3, pattern_frames(30, 3)));
  const Bytes bytes = read_file(show);
  for (const char* target : {"show.fseq", "./sub/../show.fseq"}) {
    // The second target passes through sub/.., which resolves only while the folder sub exists.
    std::filesystem::create_directories(dir.path() / "sub");
    // Removes the link made by the previous pass, not its target; create_symlink fails on a name
    // that exists.
    std::filesystem::remove(dir.path() / "show_ws2.bin");
    std::filesystem::create_symlink(target, dir.path() / "show_ws2.bin");
    RecordingHost host = host_for(show);
    std::ostringstream trace;
    const RunOutcome outcome = convert(host, nullptr, trace);
    EXPECT_EQ(outcome.failure, "Файл «" + dir.file("show_ws2.bin") +
                                   "» не записан: это тот же файл, что и входной файл «" + show +
                                   "», и запись заменила бы его. Переименуйте или переместите "
                                   "один из них")
        << target;
    EXPECT_EQ(read_file(show), bytes) << target;
    // is_symlink looks at the name itself, so a regular file put in place of the link would be
    // noticed.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "show_ws2.bin")) << target;
  }
}

}  // namespace
}  // namespace fseq2ws2::testing
