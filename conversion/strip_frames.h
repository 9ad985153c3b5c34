#pragma once
// The strip's frames as the palette and output stages read them: row f is every LED of frame f,
// in linear mode the frame's first channels, in smart mode what the layout's frame rule makes of
// the frame. Never held whole: read where they lie in the file when they can be, otherwise made
// part by part from the frame source each time a stage walks them.
#include <cstdint>
#include <optional>
#include <vector>

#include "fseq2ws2/base/color_order.h"
#include "fseq2ws2/base/worker_pool.h"
#include "fseq2ws2/conversion/layout_hook.h"
#include "fseq2ws2/formats/frame_source.h"
#include "fseq2ws2/quantizer/quantizer.h"

namespace fseq2ws2 {

// Which source frame each strip frame shows: frame k shows source frame k x num / den, rounded
// down (the frame current at k x num ms of a show of den ms a frame). 1 / 1: frame k itself.
struct FrameMap {
  std::uint64_t num = 1, den = 1;
  bool identity() const { return num == den; }
  std::uint64_t source_frame(std::uint64_t k) const { return k * num / den; }
};

class StripFrames {
 public:
  // `source` must outlive this. `smart` empty: linear mode. `frames` strip frames, read through
  // `map` from the source.
  StripFrames(FrameSource& source, std::size_t frames, std::size_t leds, const ColorOrder& order,
              FrameRule smart, FrameMap map = {});
  StripFrames(const StripFrames&) = delete;
  StripFrames& operator=(const StripFrames&) = delete;

  // The frames whole, where the file holds them as the strip needs them (linear mode, a plain
  // file holding every frame with a channel for every LED); null otherwise.
  const PixelRows* whole() const { return whole_ ? &*whole_ : nullptr; }
  // The frames part by part, a few megabytes at a time.
  const PixelParts& parts() const { return parts_; }
  // The most bytes the walks hold at once.
  std::uint64_t working_bytes() const;

 private:
  void walk(const std::function<bool(const PixelRows&, std::size_t)>& visit);
  // The same where strip frames are not the source's frames one for one.
  void walk_mapped(const std::function<bool(const PixelRows&, std::size_t)>& visit);

  FrameSource& source_;
  std::size_t frames_;
  std::size_t leds_;
  ColorOrder order_;
  FrameRule smart_;
  FrameMap map_;
  std::size_t per_part_ = 1;
  std::optional<PixelRows> whole_;
  PixelParts parts_;
  std::optional<WorkerPool> pool_;  // for frames made part by part
  Bytes raw_;  // the file's frames of a part, where they do not lie in the file as needed
  std::vector<std::size_t> held_;  // the channels the file holds of each frame of a part
  Bytes made_;                     // a part's frames as the strip needs them, made from the file's
};

}  // namespace fseq2ws2
