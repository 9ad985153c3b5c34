#pragma once
// A file that appears whole or not at all: the bytes go to a temporary file in the target's
// folder, which is flushed to disk and renamed over the target only on commit(). Until then an
// existing target stays as it was; a file that is never committed leaves no temporary behind,
// not even when the process is killed. A symbolic link as the target keeps being the link: the
// file it points to is the one replaced. A replaced file keeps its permissions; a read-only one
// is not replaced.
#include <cstdint>
#include <string>

#include "fseq2ws2/base/bytes.h"
#include "fseq2ws2/base/system.h"

namespace fseq2ws2 {

class AtomicFile final : public ByteSink {
 public:
  // Throws Error("Не удалось записать файл «target»: ...") when no temporary can be made (naming
  // the folder when the folder is what refuses); every later failure throws the same message.
  // A target that is a folder, a device's name or a read-only file is refused before anything
  // is made: "Не удалось записать файл «target»: это папка, а не файл" and the like.
  explicit AtomicFile(std::string target);
  // The constructor's refusals, for a writer that checks all its targets before the first.
  static void check_target(const std::string& target);
  ~AtomicFile() override;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(ByteView bytes) override;
  void commit();

 private:
  [[noreturn]] void fail(int err, sys::Blame blame = sys::Blame::file) const;

  std::string target_;    // as the caller named it, for messages
  std::string resolved_;  // the file that is replaced, once links are followed
  std::string folder_;
  sys::Temporary temporary_;
  std::uint64_t written_ = 0;
  bool committed_ = false;
};

}  // namespace fseq2ws2
