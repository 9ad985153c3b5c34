#pragma once
// One controller segment to one WS2 file: cut, palette, write, and the stage's log lines.
#include <string>

#include "host_guard.h"
#include "output_naming.h"
#include "quantizer.h"
#include "run.h"
#include "segments.h"

namespace fseq2ws2 {

// Writes segment number n (from 1) of the strip's frames (row f = every LED of frame f) and
// gives the file written. The indices go to the file part by part, through one buffer.
// `strip_parts`, when given, hands the strip out part by part instead (strip is then unused).
WrittenFile run_output_stage(HostGuard& host, int n, const Segment& segment,
                             bool is_multi_controller, const PixelRows& strip,
                             const OutputNaming& naming, const PixelParts* strip_parts = nullptr);

}  // namespace fseq2ws2
