#pragma once
// A file that appears whole or not at all: the bytes go to a temporary file in the target's
// folder, which is flushed to disk and renamed over the target only on commit(). Until then an
// existing target stays as it was; a file that is never committed leaves no temporary behind.
#include <string>

#include "bytes.h"

namespace fseq2ws2 {

class AtomicFile final : public ByteSink {
 public:
  // Throws Error("Не удалось записать файл «target»: ...") when no temporary can be made; every
  // later failure throws the same message.
  explicit AtomicFile(std::string target);
  ~AtomicFile() override;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(ByteView bytes) override;
  void commit();

 private:
  [[noreturn]] void fail(int err) const;

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace fseq2ws2
