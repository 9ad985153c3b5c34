// MappedFile where no mapping is wired up yet: the file is read into memory.
#include "files.h"
#include "mapped_file.h"

namespace fseq2ws2 {

MappedFile::MappedFile(const std::string& path) : read_(read_whole_file(path)) {
  data_ = read_.data();
  size_ = read_.size();
}

MappedFile::~MappedFile() = default;

}  // namespace fseq2ws2
