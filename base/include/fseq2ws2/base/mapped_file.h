#pragma once
// A whole input file's bytes, read-only, without reading it into memory where the system lets
// the file be mapped: a show of a gigabyte then costs only the pages the run touches, and those
// stay the page cache's. What cannot be mapped (an empty file, a pipe, a file system that
// refuses) is read into memory as read_whole_file does.
#include <string>

#include "fseq2ws2/base/bytes.h"

namespace fseq2ws2 {

class MappedFile {
 public:
  // Throws Error as read_whole_file does when the file cannot be opened or read.
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  ByteView bytes() const { return {data_, size_}; }
  bool mapped() const { return mapping_ != nullptr; }

 private:
  void* mapping_ = nullptr;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  Bytes read_;  // the bytes when the file is not mapped
};

}  // namespace fseq2ws2
