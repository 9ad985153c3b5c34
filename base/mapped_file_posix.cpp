// The POSIX side of MappedFile: mmap of a regular file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "mapped_file.h"

namespace fseq2ws2 {

namespace {
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

MappedFile::MappedFile(const std::string& path) {
  const FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  if (file.fd >= 0 && ::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::uint64_t>(st.st_size) <= SIZE_MAX) {
    const auto size = static_cast<std::size_t>(st.st_size);
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (p != MAP_FAILED) {
      // The run reads the frames front to back; read-ahead in large steps pays.
      ::madvise(p, size, MADV_SEQUENTIAL);
      mapping_ = p;
      data_ = static_cast<const std::uint8_t*>(p);
      size_ = size;
      return;
    }
  }
  // Everything else, failures included, goes the reading way, which also words the messages.
  read_ = read_whole_file(path);
  data_ = read_.data();
  size_ = read_.size();
}

MappedFile::~MappedFile() {
  if (mapping_) ::munmap(mapping_, size_);
}

}  // namespace fseq2ws2
