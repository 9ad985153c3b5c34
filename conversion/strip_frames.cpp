#include "strip_frames.h"

#include <algorithm>

namespace fseq2ws2 {

namespace {
// The frames one part holds: large enough that each walk step is worth its call, small enough
// that the walks add little to the peak whatever the length of the show.
constexpr std::uint64_t part_bytes = std::uint64_t{8} << 20;
// Frames a worker makes at a time by the frame rule.
constexpr std::size_t frames_per_chunk = 8;
}  // namespace

StripFrames::StripFrames(FrameSource& source, std::size_t frames, std::size_t leds,
                         const ColorOrder& order, FrameRule smart, FrameMap map)
    : source_(source),
      frames_(frames),
      leds_(leds),
      order_(order),
      smart_(std::move(smart)),
      map_(map) {
  const std::uint64_t strip_bytes = std::uint64_t{leds} * 3;
  const std::uint64_t channels = source.header().channel_count;
  const bool every_frame = frames <= source.frames_held();
  if (!smart_ && map_.identity() && source.in_place() && every_frame && channels >= strip_bytes &&
      frames > 0) {
    whole_ = PixelRows{source.frame_in_file(0).data(), frames, leds, channels, order};
  }
  // A compressed or sparse file's frames are read whole, a part at a time, so that the blocks of
  // a part are decoded together; a plain file's are read where they lie.
  const std::uint64_t raw_per_frame = source.in_place() ? 0 : channels;
  per_part_ = static_cast<std::size_t>(std::clamp<std::uint64_t>(
      part_bytes / std::max<std::uint64_t>({strip_bytes, raw_per_frame, 1}), 1,
      std::max<std::size_t>(frames, 1)));
  if (!whole_) pool_.emplace(worker_count(frames * leds, 1 << 16));
  parts_ = PixelParts{frames, leds, [this](const auto& visit) { walk(visit); }};
}

std::uint64_t StripFrames::working_bytes() const {
  if (whole_) return 0;
  const std::uint64_t channels = source_.header().channel_count;
  std::uint64_t bytes = std::uint64_t{per_part_} * leds_ * 3;
  // The file's frames of a part, the source's gathering of stored frames and a sparse frame
  // laid out.
  if (!source_.in_place()) bytes += std::uint64_t{per_part_} * channels + (4u << 20) + channels;
  return bytes;
}

void StripFrames::walk_mapped(const std::function<bool(const PixelRows&, std::size_t)>& visit) {
  const std::size_t strip_bytes = leds_ * 3;
  const std::size_t channels = source_.header().channel_count;
  for (std::size_t f = 0; f < frames_; f += per_part_) {
    const std::size_t n = std::min(per_part_, frames_ - f);
    made_.resize(n * strip_bytes);
    if (!smart_) {
      // A frame shown again is copied from the row before rather than read again.
      for (std::size_t g = 0; g < n; ++g) {
        std::uint8_t* to = made_.data() + g * strip_bytes;
        const std::uint64_t s = map_.source_frame(f + g);
        if (g > 0 && s == map_.source_frame(f + g - 1)) {
          std::copy_n(to - strip_bytes, strip_bytes, to);
        } else {
          source_.read(s, 1, to, strip_bytes, &*pool_);
        }
      }
      if (!visit(PixelRows{made_.data(), n, leds_, strip_bytes, order_}, f)) return;
      continue;
    }
    // The frame rule reads each shown frame's own channels, as the walk without a map does.
    if (!source_.in_place()) raw_.resize(n * channels);
    held_.resize(n);
    for (std::size_t g = 0; g < n; ++g) {
      const std::uint64_t s = map_.source_frame(f + g);
      if (source_.in_place()) continue;
      source_.read(s, 1, raw_.data() + g * channels, channels, &*pool_);
      held_[g] = static_cast<std::size_t>(source_.channels_held(s));
    }
    pool_->run((n + frames_per_chunk - 1) / frames_per_chunk, pool_->size(), [&](std::size_t c) {
      const std::size_t end = std::min(n, (c + 1) * frames_per_chunk);
      for (std::size_t g = c * frames_per_chunk; g < end; ++g) {
        const ByteView frame = source_.in_place() ? source_.frame_in_file(map_.source_frame(f + g))
                                                  : ByteView(raw_.data() + g * channels, held_[g]);
        smart_(frame, {made_.data() + g * strip_bytes, strip_bytes});
      }
    });
    if (!visit(PixelRows{made_.data(), n, leds_, strip_bytes, ColorOrder{}}, f)) return;
  }
}

void StripFrames::walk(const std::function<bool(const PixelRows&, std::size_t)>& visit) {
  if (!map_.identity()) {
    walk_mapped(visit);
    return;
  }
  if (whole_) {
    for (std::size_t f = 0; f < frames_; f += per_part_) {
      if (!visit(whole_->part(f, std::min(per_part_, frames_ - f)), f)) return;
    }
    return;
  }
  const std::size_t strip_bytes = leds_ * 3;
  const std::size_t channels = source_.header().channel_count;
  for (std::size_t f = 0; f < frames_; f += per_part_) {
    const std::size_t n = std::min(per_part_, frames_ - f);
    if (!source_.in_place()) {
      raw_.resize(n * channels);
      source_.read(f, n, raw_.data(), channels, &*pool_);
    }
    if (!smart_) {
      // The frames' first channels: where they lie when each frame has a channel for every LED,
      // otherwise copied out and filled up with black.
      if (!source_.in_place() && channels >= strip_bytes) {
        if (!visit(PixelRows{raw_.data(), n, leds_, channels, order_}, f)) return;
        continue;
      }
      made_.resize(n * strip_bytes);
      if (source_.in_place()) {
        source_.read(f, n, made_.data(), strip_bytes, &*pool_);
      } else {
        for (std::size_t g = 0; g < n; ++g) {
          std::uint8_t* to = made_.data() + g * strip_bytes;
          std::copy_n(raw_.data() + g * channels, channels, to);
          std::fill(to + channels, to + strip_bytes, std::uint8_t{0});
        }
      }
      if (!visit(PixelRows{made_.data(), n, leds_, strip_bytes, order_}, f)) return;
      continue;
    }
    made_.resize(n * strip_bytes);
    held_.resize(n);
    for (std::size_t g = 0; g < n; ++g) {
      held_[g] = static_cast<std::size_t>(source_.in_place() ? 0 : source_.channels_held(f + g));
    }
    pool_->run((n + frames_per_chunk - 1) / frames_per_chunk, pool_->size(), [&](std::size_t c) {
      const std::size_t end = std::min(n, (c + 1) * frames_per_chunk);
      for (std::size_t g = c * frames_per_chunk; g < end; ++g) {
        // The frame's own channels only, those that lie in the file: the rule tells a frame the
        // file ends inside by its length.
        const ByteView frame = source_.in_place() ? source_.frame_in_file(f + g)
                                                  : ByteView(raw_.data() + g * channels, held_[g]);
        smart_(frame, {made_.data() + g * strip_bytes, strip_bytes});
      }
    });
    if (!visit(PixelRows{made_.data(), n, leds_, strip_bytes, ColorOrder{}}, f)) return;
  }
}

}  // namespace fseq2ws2
