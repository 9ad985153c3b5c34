#pragma once
// The console tool against a copy of its input, as child processes: medians of paired runs
// (the copy, then the tool, repeated), each pair's ratio taken on its own, with the tool's peak
// memory, and each run starting with the disk caught up.
#include <string>
#include <vector>

namespace fseq2ws2::bench {

struct Sample {
  double seconds = 0;
  double peak_mb = 0;       // peak resident memory of the program run (sampled every 2 ms)
  double peak_anon_mb = 0;  // peak of the memory that is not a file's pages (sampled)
};

// Runs argv with output discarded; polls the child's anonymous resident memory every 2 ms.
// Ends the benchmark when the child fails.
Sample run_sampled(const std::vector<std::string>& argv);

double median(std::vector<double> v);

// What the copy and the tool write over: the files of the run before (a user converting a show
// again) or nothing (the first time). Replacing adds the cost of freeing the old file's blocks,
// which on a file system mounted with `discard` can be as large as the write itself.
enum class Files { replaced, fresh };

// The baseline: `cp` alone, which leaves its data in the page cache, or a durable copy (`cp`
// then an fsync of the copy, as the tool's own output is made durable).
enum class Copy { plain, durable };

struct Paired {
  double copy = 0, tool = 0, ratio = 0, peak = 0, peak_anon = 0;
};

// `prefix` goes before both commands (taskset, say); the tool's output is `input` with
// `_ws2.bin` for `.fseq`, or the files it names itself.
Paired paired(int pairs, const std::vector<std::string>& prefix, const std::string& input,
              const std::vector<std::string>& tool_args, const std::string& dir, Files files,
              Copy copy);

}  // namespace fseq2ws2::bench
