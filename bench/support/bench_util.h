#pragma once
// Small tools shared by the benchmarks: wall-clock timing, peak memory of a child process, and
// running a shell command.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace fseq2ws2::bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `fn` once and gives its wall time in seconds.
double time_once(const std::function<void()>& fn);

struct ChildResult {
  double seconds = 0;         // wall time of the child
  std::int64_t peak_kib = 0;  // its peak resident memory
  int status = -1;            // its exit status
};

// Runs `command` through /bin/sh -c as a child process, output discarded
// unless `keep_output`; reports wall time and peak resident memory.
ChildResult run_child(const std::string& command, bool keep_output = false);

// Writes bytes to a file; aborts the benchmark on failure.
void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size);

// The folder benchmarks put their data in (created when missing): $FSEQ2WS2_BENCH_DIR or
// /tmp/fseq2ws2-bench.
std::string bench_dir();

}  // namespace fseq2ws2::bench
