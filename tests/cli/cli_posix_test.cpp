// The console tool as a process on POSIX: a closed pipe as its standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "fseq_builder.h"

namespace fseq2ws2::testing {
namespace {

// The tool run with its standard output a pipe whose reader has gone, as `| head -1` leaves it.
TEST(CliProcess, AReaderThatLeavesEarlyDoesNotKillTheTool) {
  TempDir dir;
  const std::string show = dir.file("show.fseq");
  write_file(show, make_fseq(30, 4, pattern_frames(30, 4)));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::alarm(20);
    ::execl(FSEQ2WS2_CLI, FSEQ2WS2_CLI, "--leds", "10", show.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_ws2(dir.file("show_ws2.bin")).led_count, 10u);
}

}  // namespace
}  // namespace fseq2ws2::testing
