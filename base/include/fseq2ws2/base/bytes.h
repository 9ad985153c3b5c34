#pragma once
// Byte buffers, little-endian fields, and the sink that encoders write into, so that an encoder
// neither knows nor cares whether its bytes go to a file, to memory or to a test that fails.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fseq2ws2 {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The caller makes sure that data[pos, pos + 4) exists.
inline std::uint32_t read_u32_le(ByteView data, std::size_t pos) {
  return static_cast<std::uint32_t>(data[pos]) | static_cast<std::uint32_t>(data[pos + 1]) << 8 |
         static_cast<std::uint32_t>(data[pos + 2]) << 16 |
         static_cast<std::uint32_t>(data[pos + 3]) << 24;
}

inline void put_u32_le(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of `bytes` or throws Error; after a throw nothing more is written.
  virtual void write(ByteView bytes) = 0;
};

// Collects everything in memory.
class MemorySink final : public ByteSink {
 public:
  void write(ByteView bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

}  // namespace fseq2ws2
