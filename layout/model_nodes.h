#pragma once
// How many nodes an xLights model has, how many channels each node takes and how its strings lie
// from the start channel on, by model type (DisplayAs) and string type (StringType): the facts
// that xLights' own model classes set up.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fseq2ws2/layout/xlights_models.h"

namespace fseq2ws2 {

// One string of a model: `node_count` nodes from node `first_node` on, wired one after another.
// Without a start channel of its own, it begins `offset` channels after the model's start.
struct StringSpan {
  std::int64_t first_node = 0;
  std::int64_t node_count = 0;
  std::int64_t offset = 0;
};

struct NodeLayout {
  std::int64_t node_count = 0;  // holes of a custom model included
  std::int64_t channels_per_node = 3;
  // Strings of equal length, each `spacing` nodes after the one before: kept as a rule rather
  // than as spans, since a string count is a typed number.
  struct Uniform {
    std::int64_t count = 0, per_string = 0, spacing = 0;
  } uniform;
  std::vector<StringSpan> strings;  // strings of their own lengths; empty when uniform
  std::int64_t string_count() const {
    return strings.empty() ? uniform.count : static_cast<std::int64_t>(strings.size());
  }
  // String s, in node order: together the strings cover nodes 0 .. node_count - 1.
  StringSpan string(std::int64_t s) const;
  // How many strings may carry a start channel of their own (String1, String2, ... when the
  // model is "Advanced"); 0 when the type always lays its nodes from the model's start.
  std::int64_t own_starts = 0;
  // Custom models keep their node numbering whatever the strings say: their nodes start at the
  // lowest of the strings' start channels.
  bool lowest_start = false;
  // Node index ranges [first, last] that exist, ascending; empty when every node exists. Only
  // custom models, whose grids may skip node numbers, have holes.
  std::vector<std::pair<std::int64_t, std::int64_t>> present;
  // Nodes of RGB pixels (three channels, one pixel each) become LEDs; anything else does not.
  bool rgb_pixels = true;
  std::string kind;  // what the nodes are when they are not RGB pixels, for the log
  // The colour order of an RGB pixel node's channels when the string type names another than
  // the form's: "GRB" for "GRB Nodes"; empty for "RGB Nodes".
  std::string node_order;
  // Set when the model cannot be placed at all (a type xLights does not know, say).
  std::string problem;
  bool occupies_nothing = false;  // groups and labels: no channels, nothing to say
};

// More strings than any prop has: such a model is not placed, so a typed count cannot cost
// memory or time.
inline constexpr std::int64_t max_strings = 1 << 16;

NodeLayout model_nodes(const LayoutModel& model);

}  // namespace fseq2ws2
