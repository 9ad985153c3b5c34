#pragma once
// All GRB frames of a run in one contiguous buffer: frame f is bytes [f * frame_bytes, ...).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace fseq2ws2 {

class GrbFrames {
 public:
  GrbFrames() = default;
  // The bytes start uninitialised: every frame is written whole by extraction, and leaving the
  // zero fill out spares a pass over what can be a gigabyte.
  GrbFrames(std::size_t num_leds, std::size_t frame_count)
      : num_leds_(num_leds),
        frame_count_(frame_count),
        bytes_(new std::uint8_t[num_leds * 3 * frame_count]) {}

  std::size_t num_leds() const { return num_leds_; }
  std::size_t frame_count() const { return frame_count_; }
  std::size_t frame_bytes() const { return num_leds_ * 3; }
  std::span<std::uint8_t> frame(std::size_t f) {
    return {bytes_.get() + f * frame_bytes(), frame_bytes()};
  }
  std::span<const std::uint8_t> frame(std::size_t f) const {
    return {bytes_.get() + f * frame_bytes(), frame_bytes()};
  }
  const std::uint8_t* data() const { return bytes_.get(); }

 private:
  std::size_t num_leds_ = 0;
  std::size_t frame_count_ = 0;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

}  // namespace fseq2ws2
