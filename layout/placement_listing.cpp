/*
 * Renders a placement as tab-separated text: a heading, then a row per model in placement order,
 * placed or not. The names, channels and port settings come from the placement, the LED range from
 * the strip, and the two are joined by model index. The helpers each fill one cell and give an
 * empty string when there is nothing to list.
 */
#include "fseq2ws2/layout/placement_listing.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace fseq2ws2 {

namespace {

// clang-format off
constexpr char kHeading[] = "Модель\tКаналы\tУзлы\tКаналов на узел\tКонтроллер\tСветодиоды\tПорт\tПримечание\n";
// clang-format on

std::string channel_ranges(const PlacedModel& m) {
  std::string text;
  for (const ModelRecord& r : m.intervals) {
    if (!text.empty()) text += ", ";
    text += fmt::format("{}–{}", r.start_channel, r.end_channel);
  }
  return text;
}

// The port settings that differ from xLights' defaults, in the order they act on the wire.
std::string port_settings(const PlacedModel& m) {
  const Wiring& w = m.wiring;
  std::vector<std::string> parts;
  if (w.null_nodes > 0) parts.push_back(fmt::format("пустые в начале {}", w.null_nodes));
  if (w.end_null_nodes > 0) parts.push_back(fmt::format("пустые в конце {}", w.end_null_nodes));
  if (w.group_count > 1) parts.push_back(fmt::format("группы по {}", w.group_count));
  if (w.reverse) parts.emplace_back("обратный порядок");
  if (w.zig_zag > 0) parts.push_back(fmt::format("зигзаг {}", w.zig_zag));
  if (w.brightness != 100) parts.push_back(fmt::format("яркость {} %", w.brightness));
  if (w.gamma != 1.0) parts.push_back(fmt::format("гамма {}", w.gamma));
  if (!w.color_order.empty()) parts.push_back(fmt::format("порядок на проводе {}", w.color_order));
  if (!m.node_order.empty()) parts.push_back(fmt::format("каналы в порядке {}", m.node_order));
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
  return text;
}

}  // namespace

std::string placement_listing(const Placement& placement, const Strip& strip) {
  // The strip may leave models out and keeps its own order, so it is turned into a lookup by
  // placement index. Each s.model is used unchecked, so the strip must have been laid from this
  // same placement.
  std::vector<const StripModel*> on_strip(placement.models.size(), nullptr);
  for (const StripModel& s : strip.models) on_strip[s.model] = &s;
  std::string text = kHeading;
  for (std::size_t i = 0; i < placement.models.size(); ++i) {
    const PlacedModel& m = placement.models[i];
    std::string note;
    if (!m.placed()) {
      note = "не размещена: " + m.skipped;
    } else if (!m.rgb_pixels) {
      note = "не RGB-пиксели: " + m.kind;
    }
    std::string leds = "—";
    // A model with no LEDs keeps the dash; the range would otherwise end before it starts.
    if (const StripModel* s = on_strip[i]; s != nullptr && s->led_count > 0) {
      // Both ends are inclusive: first_led 50 with led_count 10 gives 50–59.
      leds = fmt::format("{}–{}", s->first_led, s->first_led + s->led_count - 1);
    }
    if (m.placed()) {
      text += fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", m.name, channel_ranges(m), m.nodes,
                          m.channels_per_node, m.controller, leds, port_settings(m), note);
    } else {
      // Five dashes stand in for channels through LEDs, which keeps the row at the heading's eight
      // columns.
      text += fmt::format("{}\t—\t—\t—\t—\t—\t{}\t{}\n", m.name, port_settings(m), note);
    }
  }
  return text;
}

}  // namespace fseq2ws2
