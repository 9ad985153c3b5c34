#include "fseq2ws2/base/mapped_file.h"

#include "fseq2ws2/base/files.h"
#include "fseq2ws2/base/system.h"

namespace fseq2ws2 {

MappedFile::MappedFile(const std::string& path) {
  // Opened as the reader opens it: nothing that is not a regular file, and never a wait.
  const sys::OpenedInput in = sys::open_input(path);
  if (in.file.is_open() && in.not_regular == nullptr) {
    const sys::Mapping m = sys::map_read_only(in.file, in.size);
    if (m.data) {
      mapping_ = const_cast<std::uint8_t*>(m.data);
      data_ = m.data;
      size_ = m.size;
      return;
    }
  }
  // Everything else, failures included, goes the reading way, which also words the messages.
  read_ = read_whole_file(path);
  data_ = read_.data();
  size_ = read_.size();
}

MappedFile::~MappedFile() {
  if (mapping_) sys::unmap({data_, size_});
}

}  // namespace fseq2ws2
