#pragma once
// The dead-zone check: channels between neighbouring models that carry non-zero data in the
// first frames of a sequence make the LED lines "hook" onto each other on the controller.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fseq2ws2/formats/fseq_reader.h"
#include "fseq2ws2/layout/xlights_models.h"

namespace fseq2ws2 {

// How many frames from the start are examined, at most; keeps the check's cost independent of
// the sequence's length.
inline constexpr std::int64_t dead_zone_frames_examined = 20;

// One warning per run of channels that no model of `models` (sorted by start channel) covers,
// between two models, that holds a non-zero byte in one of the first min(20, frame_count)
// frames; the warning names the model reaching furthest before the run and the one after it.
// Channels past `total_channels` count as 0, so a zone there is clean; a frame in which the zone
// runs past the end of `fseq_data` is passed over. Never fails.
std::vector<std::string> validate_dead_zones(std::span<const ModelRecord> models,
                                             ByteView fseq_data, std::uint16_t data_offset,
                                             std::uint32_t total_channels,
                                             std::int64_t frame_count);

}  // namespace fseq2ws2
