#pragma once
// The place where layout protection plugs into the run. The run knows nothing of layout files:
// it hands the stage what it has read and takes back warnings and, when a pixel map was built,
// the frame rule that uses it.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "fseq2ws2/base/color_order.h"
#include "fseq2ws2/conversion/host.h"
#include "fseq2ws2/conversion/host_guard.h"

namespace fseq2ws2 {

struct LayoutInput {
  std::string xml_file;  // trimmed, not empty, something exists at it
  std::span<const std::uint8_t> data;
  std::uint16_t data_offset = 0;
  std::uint32_t channel_count = 0;
  std::int64_t frame_count = 0;  // settled by the frame-count rule; may be 0 or negative
  std::int64_t num_leds = 0;     // 1 to 3072
  ColorOrder color_order;
  bool auto_zero = true;
  // For a file that is not held whole: gives the bytes `data` would hold, at least those below
  // `end` (fewer only where the frames end first). When set, `data` is not read.
  std::function<std::span<const std::uint8_t>(std::uint64_t end)> data_up_to;
};

// Writes one GRB frame (out.size() == num_leds * 3) from one frame's channels: `frame` holds
// those of the frame's channels that lie in the file, at most the header's channel count.
// Channels past it read as 0: a controller shows nothing for channels the show does not have.
using FrameRule =
    std::function<void(std::span<const std::uint8_t> frame, std::span<std::uint8_t> out)>;

struct LayoutOutcome {
  std::vector<std::string> dead_zone_warnings;
  FrameRule smart_frame;  // empty when no pixel map was built
};

class LayoutStage {
 public:
  virtual ~LayoutStage() = default;
  // Logs its own lines and catches its own failures. `host` is the run's own guard: a host that
  // goes away during the stage ends the run there, by HostAbandoned.
  virtual LayoutOutcome run(const LayoutInput& input, HostGuard& host) const = 0;
  // The closing advice for xLights users after dead-zone warnings.
  virtual void log_guidance(Host& host) const = 0;
};

}  // namespace fseq2ws2
