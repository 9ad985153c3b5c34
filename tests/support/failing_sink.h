#pragma once
// A byte sink that takes the first `limit` bytes and fails on the write that would go beyond,
// as a full disk would: write failures tested without a small file system or a size limit.
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

#include "fseq2ws2/base/bytes.h"
#include "fseq2ws2/base/error.h"

namespace fseq2ws2::testing {

class FailingSink final : public ByteSink {
 public:
  // The bytes taken go on to `next` when there is one.
  explicit FailingSink(std::size_t limit, ByteSink* next = nullptr) : limit_(limit), next_(next) {}

  void write(ByteView bytes) override {
    const std::size_t room = limit_ - taken_.size();
    const ByteView part = bytes.first(std::min(room, bytes.size()));
    taken_.insert(taken_.end(), part.begin(), part.end());
    if (next_) next_->write(part);
    if (part.size() < bytes.size()) {
      throw Error(fmt::format("no room after {} bytes", limit_));
    }
  }
  const Bytes& taken() const { return taken_; }

 private:
  std::size_t limit_;
  ByteSink* next_;
  Bytes taken_;
};

}  // namespace fseq2ws2::testing
