#include "placement_listing.h"

#include <fmt/format.h>

namespace fseq2ws2 {

namespace {

// clang-format off
constexpr char kHeading[] = "Модель\tКаналы\tУзлы\tКаналов на узел\tКонтроллер\tПримечание\n";
// clang-format on

std::string channel_ranges(const PlacedModel& m) {
  std::string text;
  for (const ModelRecord& r : m.intervals) {
    if (!text.empty()) text += ", ";
    text += fmt::format("{}–{}", r.start_channel, r.end_channel);
  }
  return text;
}

}  // namespace

std::string placement_listing(const Placement& placement) {
  std::string text = kHeading;
  for (const PlacedModel& m : placement.models) {
    std::string note;
    if (!m.placed()) {
      note = "не размещена: " + m.skipped;
    } else if (!m.rgb_pixels) {
      note = "не RGB-пиксели: " + m.kind;
    }
    if (m.placed()) {
      text += fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", m.name, channel_ranges(m), m.nodes,
                          m.channels_per_node, m.controller, note);
    } else {
      text += fmt::format("{}\t—\t—\t—\t—\t{}\n", m.name, note);
    }
  }
  return text;
}

}  // namespace fseq2ws2
