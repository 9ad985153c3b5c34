#include "fseq2ws2/layout/strip.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "channel_math.h"
#include "fseq2ws2/base/error.h"
#include "pixel_map.h"

namespace fseq2ws2 {

namespace {

// The node of the model's own numbering that pixel p of its n * group pixels on the wire shows.
// The controller lays each node over `group` pixels, then runs every second whole run of
// `zig_zag` pixels backwards (a short last run stays as it is), then turns the whole string
// end for end.
std::int64_t wired_node(const Wiring& w, std::int64_t p, std::int64_t n) {
  const std::int64_t pixels = saturating_mul(n, w.group_count);
  std::int64_t x = w.reverse ? pixels - 1 - p : p;
  if (w.zig_zag > 0) {
    const std::int64_t run = x / w.zig_zag;
    const std::int64_t first = run * w.zig_zag;
    if (run % 2 == 1 && first + w.zig_zag <= pixels) x = first + (w.zig_zag - 1 - (x - first));
  }
  return x / w.group_count;
}

}  // namespace

Strip lay_strip(const Placement& placement, bool wiring) {
  Strip strip;
  strip.looks.emplace_back();
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < placement.models.size(); ++i) {
    const PlacedModel& m = placement.models[i];
    if (m.placed() && m.rgb_pixels) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return placement.models[a].first_channel < placement.models[b].first_channel;
  });
  // Looks shared by every model that is shown the same way.
  std::map<std::tuple<std::string, std::int64_t, double>, std::uint32_t> looks;
  std::int64_t led = 0;
  for (const std::size_t i : order) {
    const PlacedModel& m = placement.models[i];
    StripModel s;
    if (wiring) s.wiring = m.wiring;
    const Wiring& w = s.wiring;
    s.model = i;
    s.first_led = led;
    s.led_count = saturating_add(
        saturating_add(w.null_nodes, saturating_mul(m.nodes, w.group_count)), w.end_null_nodes);
    led = saturating_add(led, s.led_count);
    if (!m.node_order.empty() || w.changes_values()) {
      const auto key = std::make_tuple(m.node_order, w.brightness, w.gamma);
      auto [it, fresh] = looks.try_emplace(key, static_cast<std::uint32_t>(strip.looks.size()));
      if (fresh) {
        PixelLook look;
        look.own_order = !m.node_order.empty();
        if (look.own_order) look.order = parse_color_order(m.node_order);
        look.scaled = w.changes_values();
        if (look.scaled) look.values = value_table(w.brightness, w.gamma);
        strip.looks.push_back(look);
      }
      s.look = it->second;
    }
    strip.models.push_back(s);
  }
  return strip;
}

PixelMap strip_pixel_map(const Strip& strip, const Placement& placement, std::int64_t num_leds) {
  if (num_leds < 0) {
    throw Error(fmt::format("Карта пикселей: отрицательное число диодов ({})", num_leds));
  }
  PixelMap map(static_cast<std::size_t>(num_leds));
  for (const StripModel& s : strip.models) {
    if (s.first_led >= num_leds) break;
    const PlacedModel& m = placement.models[s.model];
    const std::int64_t nulls = s.wiring.null_nodes;
    const std::int64_t group = s.wiring.group_count;
    // Where each interval's nodes begin in the model's own numbering.
    std::vector<std::int64_t> firsts;
    std::int64_t n = 0;
    for (const ModelRecord& r : m.intervals) {
      firsts.push_back(n);
      n = saturating_add(n, r.pixel_count);
    }
    const std::int64_t lit = saturating_mul(n, group);
    for (std::int64_t p = 0; p < s.led_count && s.first_led + p < num_leds; ++p) {
      const std::int64_t q = p - nulls;
      if (q < 0 || q >= lit) continue;  // a null pixel: black
      const std::int64_t k = wired_node(s.wiring, q, n);
      if (k < 0 || k >= n) continue;  // only counts past 2^63 get here
      const auto at = std::upper_bound(firsts.begin(), firsts.end(), k) - firsts.begin() - 1;
      map[static_cast<std::size_t>(s.first_led + p)] = {&m.intervals[static_cast<std::size_t>(at)],
                                                        k - firsts[static_cast<std::size_t>(at)],
                                                        s.look};
    }
  }
  return map;
}

}  // namespace fseq2ws2
