#pragma once
// The console tool's look at finished WS2 files (--info): each file checked, then its LEDs,
// frames, colours, length at a frame time, current draw and, on request, its preview picture;
// as lines for people or as one JSON document (--json). The options are registered here so that
// the command line has them in one place.
#include <CLI/CLI.hpp>
#include <iosfwd>
#include <string>
#include <vector>

#include "fseq2ws2/formats/ws2_power.h"
#include "fseq2ws2/layout/placement.h"
#include "fseq2ws2/layout/strip.h"

namespace fseq2ws2 {

struct InfoOptions {
  bool info = false;
  bool preview = false;
  bool json = false;
  std::string step_ms;         // as typed; empty when not given
  std::string ma_per_channel;  // as typed; empty when not given
  std::string max_current;     // as typed; empty when not given (conversions only)
};

// --info, --preview, --json, --step-ms, --ma-per-channel and --max-current.
void add_info_options(CLI::App& app, InfoOptions& options);

// What is wrong with these options next to the others (`list_models`: --models given), as the
// text after "Ошибка в параметрах: "; empty when nothing is.
std::string info_usage_problem(const InfoOptions& options, bool list_models);

// The checked values of --step-ms (0 when not given), --ma-per-channel and --max-current; false,
// after the
// message on `err`, when one is no number in range.
struct MeasureValues {
  std::int64_t step_ms = 0;
  double ma_per_channel = default_ma_per_channel;
  double max_current_ma = 0;  // 0 when not given
};
bool read_measure_values(const InfoOptions& options, MeasureValues& values, std::ostream& err);

// Checks and describes every file. Exit status 0 when every file is a sound WS2 file (and its
// preview, when asked for, was written), 1 otherwise, 2 for a value of --step-ms or
// --ma-per-channel that is no number in range or when no file is named.
int print_ws2_info(const InfoOptions& options, const std::vector<std::string>& files,
                   std::ostream& out, std::ostream& err);

// The placement as --models --json prints it: every model with its channels, nodes, controller,
// LEDs of the strip and port settings, the networks file's controllers and the summary lines.
std::string models_json(const Placement& placement, const Strip& strip,
                        const std::vector<std::string>& summary);

}  // namespace fseq2ws2
