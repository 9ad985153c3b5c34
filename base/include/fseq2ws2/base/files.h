#pragma once
// Whole files in, and the small pieces every reader of files needs.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "fseq2ws2/base/bytes.h"

namespace fseq2ws2 {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Reads a whole file into memory, no more than the size it has when opened. Throws Error naming
// the path when it cannot be read, when it is not a regular file (a folder, a FIFO, a device: then
// nothing is read from it), or when it is larger than the memory the process may still take.
Bytes read_whole_file(const std::string& path);

// The path a typed file name means: the name exactly as typed when something by that name
// exists (" lead.fseq" is a file of its own, not "lead.fseq"), otherwise the name without the
// white space around it, as a field filled by pasting often has.
std::string typed_path(std::string_view text);

// The longest start of `text` of at most `bytes` bytes that does not split a UTF-8 character.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes);

}  // namespace fseq2ws2
