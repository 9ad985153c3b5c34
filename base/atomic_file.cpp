#include "atomic_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "error.h"
#include "files.h"

namespace fseq2ws2 {

namespace {
// The temporary name adds 12 bytes to the target's own; without a cut, a target name that the
// file system accepts (up to 255 bytes) could not be written because its temporary name is too
// long.
constexpr std::size_t longest_name_part = 200;
}  // namespace

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
  const std::filesystem::path t(target_);
  const std::string name = t.filename().string();
  temporary_ =
      (t.parent_path() / fmt::format(".{}.tmp-XXXXXX", utf8_prefix(name, longest_name_part)))
          .string();
  fd_ = ::mkstemp(temporary_.data());
  if (fd_ < 0) fail(errno);
  // mkstemp makes the file private; give it the permissions a newly created file would have.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicFile::write(ByteView bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void AtomicFile::commit() {
  // The data must be on disk before the rename makes it the file, or a crash could leave an
  // empty file where the old good one was.
  if (::fsync(fd_) != 0) fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail(errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
  committed_ = true;
}

void AtomicFile::fail(int err) const {
  throw Error(fmt::format("Не удалось записать файл «{}»: {}", target_, describe_errno(err)));
}

}  // namespace fseq2ws2
