#pragma once
// Where the files of a run go: beside the .fseq file, named after it. Public so that a front end
// can tell before converting that two inputs would write the same files, or one would write
// over another's input.
#include <cstddef>
#include <string>
#include <vector>

namespace fseq2ws2 {

struct OutputNaming {
  std::string base_name;   // the .fseq file's name without its last extension
  std::string output_dir;  // the .fseq path without its last component; empty = working folder
};

// "dir/show.final.fseq" -> {"show.final", "dir"}. The name as the system reads it: on Windows
// "show.fseq." is "show.fseq", so its files are "show_ws2.bin" and so on.
OutputNaming output_naming(const std::string& fseq_path);

// The file of segment n (from 1): "{base}_ws2.bin" alone, "{base}_c{n}.bin" among several; the
// name only, and the path in the output folder.
std::string output_file_name(const OutputNaming& naming, int n, bool several);
std::string output_path(const OutputNaming& naming, int n, bool several);

// Every file a run of that many segments writes, in order.
std::vector<std::string> output_paths(const OutputNaming& naming, std::size_t segments);

// The files a run reads: the .fseq and, when a layout is named, the layout and the networks
// file beside it.
std::vector<std::string> run_inputs(const std::string& fseq, const std::string& layout);

// Before the first file is written: throws Error when one of `outputs` is one of `inputs` (as
// the system compares files: links followed, hard links, on Windows names without case and
// trailing dots), naming both, or when one cannot be written at all (a folder, a device's name,
// a read-only file). Nothing is written then.
void check_outputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs);

// The message for an output that is an input.
std::string output_over_input_text(const std::string& output, const std::string& input);

}  // namespace fseq2ws2
