#include "dead_zones.h"

#include <fmt/format.h>

#include <algorithm>

namespace fseq2ws2 {

namespace {

// clang-format off
constexpr char kDeadZoneWarning[] = "⚠️ МОДЕЛИ '{}' → '{}': обнаружены НЕнулевые значения в {} каналах мёртвой зоны (каналы {}–{}). Это вызовет 'зацепление' линий!";
// clang-format on

bool zone_is_dirty(ByteView data, std::uint16_t data_offset, std::uint32_t total_channels,
                   std::int64_t frames, std::int64_t gap_start, std::int64_t gap_end) {
  // A controller shows nothing for channels the show does not have: past the frame's channel
  // count a zone is clean.
  if (gap_start > static_cast<std::int64_t>(total_channels)) return false;
  gap_end = std::min<std::int64_t>(gap_end, total_channels);
  const std::uint64_t size = data.size();
  for (std::int64_t f = 0; f < frames; ++f) {
    const std::uint64_t frame =
        frame_start(data_offset, total_channels, static_cast<std::uint64_t>(f));
    const std::uint64_t first = frame + static_cast<std::uint64_t>(gap_start) - 1;
    const std::uint64_t end = frame + static_cast<std::uint64_t>(gap_end);
    if (end > size) continue;
    const auto zone = data.subspan(first, end - first);
    if (std::any_of(zone.begin(), zone.end(), [](std::uint8_t b) { return b != 0; })) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> validate_dead_zones(std::span<const ModelRecord> models,
                                             ByteView fseq_data, std::uint16_t data_offset,
                                             std::uint32_t total_channels,
                                             std::int64_t frame_count) {
  std::vector<std::string> warnings;
  if (models.empty()) return warnings;
  const std::int64_t frames = std::clamp<std::int64_t>(frame_count, 0, dead_zone_frames_examined);
  // Models may share channels (props laid over a matrix, shadow models): a zone starts after
  // the furthest channel any model before it covers, not after the previous model's end.
  const ModelRecord* furthest = &models[0];
  for (std::size_t i = 1; i < models.size(); ++i) {
    const ModelRecord& a = *furthest;
    const ModelRecord& b = models[i];
    if (b.end_channel > a.end_channel) furthest = &b;
    // Size first: b.start_channel - 1 and a.end_channel are both in [0, INT64_MAX], so their
    // difference cannot overflow even when a's end saturated.
    const std::int64_t gap_size = (b.start_channel - 1) - a.end_channel;
    if (gap_size <= 0) continue;
    const std::int64_t gap_start = a.end_channel + 1;
    const std::int64_t gap_end = b.start_channel - 1;
    if (zone_is_dirty(fseq_data, data_offset, total_channels, frames, gap_start, gap_end)) {
      warnings.push_back(
          fmt::format(kDeadZoneWarning, a.name, b.name, gap_size, gap_start, gap_end));
    }
  }
  return warnings;
}

}  // namespace fseq2ws2
