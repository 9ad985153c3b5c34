#pragma once
// One controller segment to one WS2 file: cut, palette, write, and the stage's log lines.
#include <string>

#include "grb_frames.h"
#include "host_guard.h"
#include "output_naming.h"
#include "run.h"
#include "segments.h"

namespace fseq2ws2 {

// Writes segment number n (from 1) and gives the file written.
WrittenFile run_output_stage(HostGuard& host, int n, const Segment& segment,
                             bool is_multi_controller, const GrbFrames& all_grb_frames,
                             const OutputNaming& naming);

}  // namespace fseq2ws2
