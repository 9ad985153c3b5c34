#pragma once
// Where the files of a run go: beside the .fseq file, named after it. Public so that a front end
// can tell before converting that two inputs would write the same files.
#include <string>

namespace fseq2ws2 {

struct OutputNaming {
  std::string base_name;   // the .fseq file's name without its last extension
  std::string output_dir;  // the .fseq path without its last component; empty = working folder
};

// "dir/show.final.fseq" -> {"show.final", "dir"}.
OutputNaming output_naming(const std::string& fseq_path);

}  // namespace fseq2ws2
