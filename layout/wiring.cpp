#include "fseq2ws2/layout/wiring.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "channel_math.h"

namespace fseq2ws2 {

namespace {

// Typed counts are read as xLights reads them (strtol: leading digits, nothing is 0) and kept
// within what a controller port can drive, so a hostile value cannot cost time or memory: the
// strip has at most a few thousand LEDs anyway.
constexpr std::int64_t kMaxCount = 1 << 20;

// xLights has written some names with a capital since 2026 and still reads the older ones.
const std::string* setting(const LayoutElement& e, std::string_view key, std::string_view old_key) {
  const std::string* v = e.attribute(key);
  return v != nullptr || old_key.empty() ? v : e.attribute(old_key);
}

std::int64_t count_of(const LayoutElement& e, std::string_view key, std::int64_t fallback,
                      std::string_view old_key = {}) {
  const std::string* v = setting(e, key, old_key);
  if (v == nullptr) return fallback;
  const char* text = v->c_str();
  char* end = nullptr;
  const long long n = std::strtoll(text, &end, 10);
  if (end == text) return fallback;
  return std::clamp<long long>(n, 0, kMaxCount);
}

bool flag_of(const LayoutElement& e, std::string_view key, std::string_view old_key) {
  const std::string* v = setting(e, key, old_key);
  if (v == nullptr) return false;
  std::string t;
  for (const char c : *v) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t == "1" || t == "true" || t == "yes";
}

}  // namespace

Wiring read_wiring(const LayoutElement& connection) {
  Wiring w;
  w.null_nodes = count_of(connection, "nullNodes", 0);
  w.end_null_nodes = count_of(connection, "endNullNodes", 0);
  // A group of 0 is xLights' "no grouping".
  w.group_count = std::max<std::int64_t>(1, count_of(connection, "groupCount", 1));
  w.reverse = flag_of(connection, "Reverse", "reverse");
  w.zig_zag = count_of(connection, "ZigZag", 0, "zigZag");
  // Out of 0..100 a controller drives the port at full brightness.
  w.brightness = count_of(connection, "Brightness", 100, "brightness");
  if (w.brightness > 100) w.brightness = 100;
  if (const std::string* g = connection.attribute("gamma")) {
    char* end = nullptr;
    const double value = std::strtod(g->c_str(), &end);
    // A gamma of 0 or below, or no number at all, is no curve a controller would apply.
    if (end != g->c_str() && std::isfinite(value) && value > 0.0 && value <= 10.0) {
      w.gamma = value;
    }
  }
  if (const std::string* order = connection.attribute("colorOrder")) w.color_order = *order;
  return w;
}

std::array<std::uint8_t, 256> value_table(std::int64_t brightness, double gamma) {
  std::array<std::uint8_t, 256> table{};
  const std::int64_t percent = std::clamp<std::int64_t>(brightness, 0, 100);
  const double scale = static_cast<double>(percent) / 100.0;
  for (int c = 0; c < 256; ++c) {
    // Without a curve the value is percent * c / 100, worked out in whole numbers: in floating
    // point 10 % of 155 comes out just under 15.5 and would round down, where the controller
    // lights 16.
    const long v = gamma == 1.0 ? static_cast<long>((2 * percent * c + 100) / 200)
                                : std::lround(255.0 * scale * std::pow(c / 255.0, gamma));
    table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(std::clamp(v, 0L, 255L));
  }
  return table;
}

}  // namespace fseq2ws2
