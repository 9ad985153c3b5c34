#pragma once
// One controller segment to one WS2 file: cut, palette, write, and the stage's log lines.
#include <string>

#include "fseq2ws2/conversion/host_guard.h"
#include "fseq2ws2/conversion/output_naming.h"
#include "fseq2ws2/conversion/run.h"
#include "fseq2ws2/conversion/segments.h"
#include "fseq2ws2/formats/ws2_power.h"
#include "fseq2ws2/quantizer/quantizer.h"

namespace fseq2ws2 {

// What the stage reports beside the file.
struct ReportOptions {
  std::uint32_t step_ms = 0;  // the frame time the report's times count in; 0: none known
  double ma_per_channel = default_ma_per_channel;
  bool preview = false;       // {base}_preview.png beside the file, once it is in place
  double max_current_ma = 0;  // the palette dimmed so that no frame draws more; 0: left as it is
};

// Writes segment number n (from 1) of the strip's frames (row f = every LED of frame f) and
// gives the file written. The indices go to the file part by part, through one buffer, and are
// measured on the way for the report of colour fidelity and current after the success line.
// `strip_parts`, when given, hands the strip out part by part instead (strip is then unused).
WrittenFile run_output_stage(HostGuard& host, int n, const Segment& segment,
                             bool is_multi_controller, const PixelRows& strip,
                             const OutputNaming& naming, const PixelParts* strip_parts = nullptr,
                             const ReportOptions& report = {});

}  // namespace fseq2ws2
