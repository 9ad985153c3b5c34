#include "ws2_writer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "error.h"

namespace fseq2ws2 {

namespace {

void put_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The temporary name adds 12 bytes to the target's own; without a cut, a target name that the
// file system accepts (up to 255 bytes) could not be written because its temporary name is too
// long. The cut never splits a UTF-8 character.
std::string name_part(std::string name) {
  constexpr std::size_t longest = 200;
  if (name.size() <= longest) return name;
  std::size_t cut = longest;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

// Owns the temporary file until it has been renamed over the target.
class TempFile {
 public:
  explicit TempFile(const std::string& target) {
    const std::filesystem::path t(target);
    std::filesystem::path dir = t.parent_path();
    name_ = (dir / fmt::format(".{}.tmp-XXXXXX", name_part(t.filename().string()))).string();
    fd_ = ::mkstemp(name_.data());
    if (fd_ < 0) fail(target, errno);
    // mkstemp makes the file private; give it the permissions a newly created file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(name_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void write_all(const std::string& target, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd_, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        fail(target, errno);
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
  }

  void commit(const std::string& target) {
    // The data must be on disk before the rename makes it the file, or a crash could leave an
    // empty file where the old good one was.
    if (::fsync(fd_) != 0) fail(target, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(target, errno);
    if (::rename(name_.c_str(), target.c_str()) != 0) fail(target, errno);
    committed_ = true;
  }

 private:
  [[noreturn]] static void fail(const std::string& target, int err) {
    throw Error(fmt::format("Не удалось записать файл «{}»: {}", target, describe_errno(err)));
  }

  std::string name_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace

void write_ws2(const std::string& path, std::uint32_t led_count, std::uint32_t frame_count,
               const std::array<std::uint8_t, 768>& palette_rgb,
               std::span<const std::uint8_t> indices) {
  std::uint8_t header[ws2_header_size];
  header[0] = 'W', header[1] = 'S', header[2] = '2', header[3] = 0;
  put_u32(header + 4, led_count);
  put_u32(header + 8, frame_count);
  std::memcpy(header + 12, palette_rgb.data(), palette_rgb.size());

  TempFile file(path);
  file.write_all(path, header, sizeof header);
  file.write_all(path, indices.data(), indices.size());
  file.commit(path);
}

}  // namespace fseq2ws2
