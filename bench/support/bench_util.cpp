/*
 * Times functions and child processes by the steady clock, and gives benchmarks their data folder
 * and file output. A failed fork throws, while a failed write ends the process.
 */
#include "bench_util.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fseq2ws2::bench {

double time_once(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return seconds_since(start);
}

ChildResult run_child(const std::string& command, bool keep_output) {
  ChildResult r;
  // Whatever the parent has buffered would otherwise be written a second time by the child.
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!keep_output) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
    }
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  r.seconds = seconds_since(start);
  // Linux counts ru_maxrss in KiB, and gives the largest of the shell and the descendants it
  // waited for.
  r.peak_kib = usage.ru_maxrss;
  // A child ended by a signal has no exit code, so it gives -1; 127 also comes from a shell that
  // failed to start.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // fclose is checked too, since buffered bytes may fail only when they are flushed.
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::string bench_dir() {
  const char* env = std::getenv("FSEQ2WS2_BENCH_DIR");
  // A variable that is set but empty counts as unset.
  std::string dir = env && *env ? env : "/tmp/fseq2ws2-bench";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace fseq2ws2::bench
