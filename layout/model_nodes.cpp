#include "model_nodes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "channel_math.h"
#include "fseq2ws2/base/color_order.h"
#include "fseq2ws2/base/whole_number.h"

namespace fseq2ws2 {

namespace {

// Attribute names xLights has written for model sizes since it dropped parm1..parm3; a model
// carrying any of them is read by its type's rules even without a parm1.
constexpr std::string_view kSizeAttributes[] = {
    "NumStrings",    "NodesPerString", "StrandsPerString", "LightsPerNode", "NumArches",
    "NodesPerArch",  "NumCanes",       "NodesPerCane",     "NumChannels",   "NodesPerArm",
    "ArmsPerString", "TopNodes",       "SideNodes",        "BottomNodes",   "CubeWidth",
    "CubeHeight",    "CubeDepth",      "CustomWidth",      "CustomHeight",  "DmxChannelCount",
    "NumPoints"};

// xLights reads these numbers with strtol: leading blanks, a sign, the digits that follow, and
// nothing at all (0) when no digit comes first. Saturates instead of overflowing.
std::int64_t leading_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = saturating_add(saturating_mul(value, 10), text[i] - '0');
  }
  return negative ? -value : value;
}

class Reader {
 public:
  explicit Reader(const LayoutModel& m) : m_(m) {}

  const std::string* get(std::string_view key) const { return m_.element.attribute(key); }
  std::string text(std::string_view key, std::string_view fallback = "") const {
    const std::string* v = get(key);
    return v != nullptr ? *v : std::string(fallback);
  }
  // The named attribute, else the old parm one, else the type's default.
  std::int64_t size(std::string_view named, std::string_view parm, std::int64_t fallback) const {
    if (const std::string* v = get(named)) return leading_number(*v);
    if (!parm.empty()) {
      if (const std::string* v = get(parm)) return leading_number(*v);
    }
    return fallback;
  }
  std::int64_t number(std::string_view key, std::int64_t fallback) const {
    const std::string* v = get(key);
    return v != nullptr ? leading_number(*v) : fallback;
  }

 private:
  const LayoutModel& m_;
};

struct StringKind {
  std::int64_t channels = 3;  // per node
  bool single_node = false;   // one node per string: a traditional (non-pixel) string
  std::string kind;           // empty for RGB pixels
  std::string order;          // RGB pixels stored in another order than RGB: that order
};

// StringType, as xLights counts its channels: single-colour and strobe strings take one channel,
// RGBW-like types four, RGBWW five, a superstring one per colour, everything else three. Types
// without " Nodes" in their name (single colours, "3 Channel RGB", ...) are whole strings lit as
// one node.
StringKind string_kind(const Reader& r) {
  const std::string type = r.text("StringType", "RGB Nodes");
  StringKind k;
  auto starts = [&](std::string_view p) { return type.compare(0, p.size(), p) == 0; };
  if (starts("Single Color") || type == "Strobes White 3fps" || type == "Strobes" ||
      type == "Node Single Color") {
    k.channels = 1;
    k.kind = "одноцветная";
  } else if (type == "4 Channel RGBW" || type == "4 Channel WRGB") {
    k.channels = 4;
    k.kind = "RGBW";
  } else if (type == "RGBWW Nodes") {
    k.channels = 5;
    k.kind = "RGBWW";
  } else if ((!type.empty() && type[0] == 'W') || (type.size() > 3 && type[3] == 'W')) {
    k.channels = 4;
    k.kind = "RGBW";
  } else if (type == "Superstring") {
    std::int64_t colours = 0;
    while (r.get(fmt::format("SuperStringColour{}", colours)) != nullptr) ++colours;
    k.channels = std::max<std::int64_t>(1, colours);
    k.kind = "суперструна";
  }
  // "GRB Nodes", "BRG Nodes", ...: xLights stores each node's channels in the order the type
  // names.
  if (k.channels == 3 && k.kind.empty() && type.size() == 9 && type.compare(3, 6, " Nodes") == 0) {
    const std::string order = type.substr(0, 3);
    if (order != "RGB" &&
        std::find(color_orders.begin(), color_orders.end(), order) != color_orders.end()) {
      k.order = order;
    }
  }
  k.single_node = type == "Superstring" ||
                  (type != "Node Single Color" && type.find(" Nodes") == std::string::npos);
  if (k.single_node && k.kind.empty()) k.kind = "обычная гирлянда (не пиксели)";
  return k;
}

// `strings` strings of `per_string` nodes, each `spacing` nodes after the previous one.
void uniform_strings(NodeLayout& n, std::int64_t strings, std::int64_t per_string,
                     std::int64_t spacing) {
  strings = std::max<std::int64_t>(0, strings);
  per_string = std::max<std::int64_t>(0, per_string);
  if (strings > max_strings) {
    n.problem = fmt::format("у модели {} строк — больше, чем бывает у реальной модели", strings);
    return;
  }
  n.node_count = saturating_mul(strings, per_string);
  if (n.node_count == 0) return;
  n.uniform = {strings, per_string, spacing};
  n.own_starts = strings;
}

// All nodes wired as one run from the model's start.
void one_run(NodeLayout& n, std::int64_t nodes) {
  n.node_count = std::max<std::int64_t>(0, nodes);
  if (n.node_count > 0) n.strings.push_back({0, n.node_count, 0});
  n.own_starts = 1;
}

// The node numbers a custom model's grid holds, as ascending ranges of 0-based node indices.
std::vector<std::pair<std::int64_t, std::int64_t>> custom_nodes(const Reader& r) {
  std::vector<std::int64_t> numbers;
  const std::string compressed = r.text("CustomModelCompressed");
  if (!compressed.empty()) {
    // "node,row,col[,layer];..."; entries of another shape are not nodes.
    std::string_view rest = compressed;
    while (!rest.empty()) {
      const std::size_t end = rest.find(';');
      const std::string_view entry = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      const auto fields = std::count(entry.begin(), entry.end(), ',') + 1;
      if (fields != 3 && fields != 4) continue;
      const std::int64_t node = leading_number(entry.substr(0, entry.find(',')));
      if (node > 0) numbers.push_back(node);
    }
  } else {
    // Layers split by '|', rows by ';', cells by ','; a cell holds a node number or nothing.
    // Grids of big props run to hundreds of thousands of cells, so this is one pass that reads
    // each cell as strtol would: blanks, a sign, digits, and nothing after the digits counts.
    const std::string grid = r.text("CustomModel");
    enum class Cell { lead, digits, done } state = Cell::lead;
    bool negative = false;
    std::int64_t value = 0;
    for (std::size_t i = 0; i <= grid.size(); ++i) {
      const char c = i < grid.size() ? grid[i] : ',';
      if (c == ',' || c == ';' || c == '|') {
        if (state != Cell::lead && !negative && value > 0) numbers.push_back(value);
        state = Cell::lead;
        negative = false;
        value = 0;
      } else if (state == Cell::done) {
        continue;
      } else if (c >= '0' && c <= '9') {
        value = saturating_add(saturating_mul(value, 10), c - '0');
        state = Cell::digits;
      } else if (state == Cell::lead && std::isspace(static_cast<unsigned char>(c))) {
        continue;
      } else if (state == Cell::lead && (c == '-' || c == '+') && !negative) {
        negative = c == '-';
        state = Cell::lead;
      } else {
        state = Cell::done;
      }
    }
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (const std::int64_t k : numbers) {
    if (!ranges.empty() && ranges.back().second + 1 == k - 1) {
      ranges.back().second = k - 1;
    } else {
      ranges.emplace_back(k - 1, k - 1);
    }
  }
  return ranges;
}

// Poly lines count their nodes from the drop pattern: every drop point takes as many nodes as its
// entry of the pattern, which repeats along the line; a line given per segment has its drop
// points counted per segment, otherwise the line's light count is spread over whole drops.
std::int64_t poly_line_nodes(const Reader& r) {
  const std::int64_t segments = r.number("NumPoints", 2) - 1;
  if (segments < 1) return 0;
  std::vector<std::int64_t> drops;
  const std::string pattern = r.text("DropPattern", "1");
  std::size_t from = 0;
  for (std::size_t i = 0; i <= pattern.size(); ++i) {
    if (i == pattern.size() || pattern[i] == ',') {
      const std::int64_t d = leading_number(std::string_view(pattern).substr(from, i - from));
      drops.push_back(d < 0 ? -d : d);
      from = i + 1;
    }
  }
  std::int64_t cycle = 0;
  for (const std::int64_t d : drops) cycle = saturating_add(cycle, d);
  if (cycle == 0) return 0;  // a pattern of empty drops lights nothing
  std::int64_t lights = 0;
  std::size_t index = 0;
  auto add_drops = [&](std::int64_t count) {
    // Whole cycles at once, so a typed drop count in the billions costs nothing.
    const std::int64_t cycles = count / static_cast<std::int64_t>(drops.size());
    lights = saturating_add(lights, saturating_mul(cycles, cycle));
    for (std::int64_t z = cycles * static_cast<std::int64_t>(drops.size()); z < count; ++z) {
      lights = saturating_add(lights, drops[index]);
      index = (index + 1) % drops.size();
    }
  };
  if (r.get("Seg1") != nullptr) {
    for (std::int64_t x = 1; x <= segments && x <= (1 << 16); ++x) {
      add_drops(std::max<std::int64_t>(0, r.number(fmt::format("Seg{}", x), 0)));
    }
    return lights;
  }
  std::int64_t total = r.size("NodesPerString", "parm2", 0);
  if (total <= 0) return 0;
  const std::int64_t cycles = (total - 1) / cycle;
  lights = saturating_mul(cycles, cycle);
  total -= lights;
  while (total > 0) {
    lights = saturating_add(lights, drops[index]);
    total -= drops[index];
    index = (index + 1) % drops.size();
  }
  return lights;
}

// Strings split at their start nodes ("PolyNode2", "MultiNode2", ...): each runs up to the next
// one's start, and lies where its start node would in one run from the model's start.
void strings_by_start_node(NodeLayout& n, const Reader& r, std::string_view prefix,
                           std::int64_t strings) {
  if (strings <= 1 || n.node_count == 0 || r.get(fmt::format("{}1", prefix)) == nullptr) return;
  std::vector<std::int64_t> firsts;
  // Strings up to the first without a start node of its own; the last of them takes the rest.
  for (std::int64_t s = 0; s < strings && s < max_strings; ++s) {
    const std::string* start = r.get(fmt::format("{}{}", prefix, s + 1));
    if (start == nullptr) break;
    const std::int64_t node = std::max<std::int64_t>(1, leading_number(*start));
    firsts.push_back(std::min(node - 1, n.node_count));
  }
  n.strings.clear();
  for (std::size_t s = 0; s < firsts.size(); ++s) {
    const std::int64_t end =
        s + 1 < firsts.size() ? std::max(firsts[s], firsts[s + 1]) : n.node_count;
    n.strings.push_back(
        {firsts[s], end - firsts[s], saturating_mul(firsts[s], n.channels_per_node)});
  }
  n.own_starts = static_cast<std::int64_t>(firsts.size());
}

bool legacy_size(const Reader& r) {
  if (r.get("parm1") != nullptr || r.get("parm3") != nullptr) return false;
  if (r.get("CustomModel") != nullptr || r.get("CustomModelCompressed") != nullptr) return false;
  for (std::string_view a : kSizeAttributes) {
    if (r.get(a) != nullptr) return false;
  }
  return true;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Releases before 2026.04 matched spheres and icicles by the start of the type's name ("Sphere
// 360"); layouts they wrote still carry such names.
bool starts_with(std::string_view text, std::string_view part) {
  return text.substr(0, part.size()) == part;
}

}  // namespace

StringSpan NodeLayout::string(std::int64_t s) const {
  if (!strings.empty()) return strings[static_cast<std::size_t>(s)];
  return {saturating_mul(s, uniform.per_string), uniform.per_string,
          saturating_mul(saturating_mul(s, uniform.spacing), channels_per_node)};
}

NodeLayout model_nodes(const LayoutModel& model) {
  const Reader r(model);
  NodeLayout n;
  const StringKind sk = string_kind(r);
  n.channels_per_node = sk.channels;
  n.rgb_pixels = sk.kind.empty() && sk.channels == 3;
  n.kind = sk.kind;
  if (n.rgb_pixels) n.node_order = sk.order;
  const std::string type = r.text("DisplayAs");
  // A single-node string type lights a whole string as one node.
  auto strings_of = [&](std::int64_t strings, std::int64_t per_string, std::int64_t spacing) {
    if (sk.single_node) {
      uniform_strings(n, strings, 1, 1);
    } else {
      uniform_strings(n, strings, per_string, spacing);
    }
  };
  auto run_of = [&](std::int64_t nodes) {
    one_run(n, sk.single_node ? std::min<std::int64_t>(nodes, 1) : nodes);
  };

  // Image and label models are one node whatever a size attribute says.
  const bool one_node = type == "Image" || type == "Label";
  if (legacy_size(r) && type != "ModelGroup" && !one_node) {
    // Files that give a model's size in parm2 alone: that many nodes in one run.
    one_run(n, r.number("parm2", 0));
    return n;
  }

  if (type == "Single Line") {
    const std::int64_t p = r.size("NodesPerString", "parm2", 50);
    strings_of(r.size("NumStrings", "parm1", 1), p, p);
  } else if (type == "Arches") {
    const std::int64_t arches = r.size("NumArches", "parm1", 1);
    const std::int64_t p = r.size("NodesPerArch", "parm2", 1);
    if (!r.text("LayerSizes").empty()) {
      // Layered arches give every segment its own node, single-colour ones too.
      one_run(n, p);
    } else if (sk.single_node) {
      // xLights lays single-colour arches overlapping, each segment one node further on.
      one_run(n, arches > 0 && p > 0 ? saturating_add(arches, p - 1) : 0);
    } else {
      strings_of(arches, p, p);
    }
  } else if (type == "Candy Canes") {
    const std::int64_t p = r.size("NodesPerCane", "parm2", 1);
    strings_of(r.size("NumCanes", "parm1", 1), p, p);
  } else if (type == "Channel Block") {
    n.channels_per_node = 1;
    n.rgb_pixels = false;
    n.kind = "блок каналов";
    uniform_strings(n, r.size("NumChannels", "parm1", 1), 1, 1);
  } else if (type == "Circle" || type == "Star" || type == "Wreath") {
    const std::int64_t p = r.size("NodesPerString", "parm2", type == "Wreath" ? 50 : 1);
    strings_of(r.size("NumStrings", "parm1", 1), p, p);
  } else if (type == "Spinner") {
    const std::int64_t p =
        saturating_mul(r.size("NodesPerArm", "parm2", 1), r.size("ArmsPerString", "parm3", 1));
    strings_of(r.size("NumStrings", "parm1", 1), p, p);
  } else if (contains(type, "Matrix") || contains(type, "Tree") || starts_with(type, "Sphere")) {
    const std::int64_t per_string = r.size("NodesPerString", "parm2", 1);
    const std::int64_t strands = std::clamp<std::int64_t>(r.size("StrandsPerString", "parm3", 1), 1,
                                                          std::max<std::int64_t>(1, per_string));
    // Nodes that do not fill a whole strand are dropped, yet the strings stay spaced by the full
    // count: a gap in the channels.
    strings_of(r.size("NumStrings", "parm1", 1), per_string / strands * strands, per_string);
  } else if (starts_with(type, "Icicles")) {
    // Every icicle's nodes follow the previous one's, whatever start the strings are given.
    const std::int64_t strings = std::max<std::int64_t>(0, r.size("NumStrings", "parm1", 1));
    const std::int64_t p = std::max<std::int64_t>(0, r.size("NodesPerString", "parm2", 1));
    one_run(n, sk.single_node ? strings : saturating_mul(strings, p));
  } else if (type == "Cube") {
    run_of(saturating_mul(
        saturating_mul(r.size("CubeWidth", "parm1", 1), r.size("CubeHeight", "parm2", 1)),
        r.size("CubeDepth", "parm3", 1)));
  } else if (type == "Window Frame") {
    run_of(saturating_add(saturating_add(r.size("TopNodes", "parm1", 0),
                                         saturating_mul(2, r.size("SideNodes", "parm2", 0))),
                          r.size("BottomNodes", "parm3", 0)));
  } else if (one_node) {
    // One node of its string type: an RGB pixel node, a single colour, ...
    one_run(n, 1);
  } else if (contains(type, "MultiPoint")) {
    run_of(r.number("NumPoints", 2));
    strings_by_start_node(n, r, "MultiNode", r.number("MultiStrings", 1));
    n.own_starts = 1;  // all nodes lie in one run whatever the strings' own starts say
  } else if (type == "Poly Line") {
    run_of(poly_line_nodes(r));
    strings_by_start_node(n, r, "PolyNode", r.number("PolyStrings", 1));
    if (n.strings.size() == 1) n.own_starts = std::max<std::int64_t>(1, r.number("PolyStrings", 1));
  } else if (type == "Custom") {
    n.present = custom_nodes(r);
    n.node_count = n.present.empty() ? 0 : n.present.back().second + 1;
    if (n.node_count > 0) n.strings.push_back({0, n.node_count, 0});
    n.own_starts = std::max<std::int64_t>(1, r.number("CustomStrings", 1));
    n.lowest_start = true;
  } else if (type.compare(0, 3, "Dmx") == 0 || type == "DMX") {
    std::int64_t channels = r.size("DmxChannelCount", "parm1", 1);
    if (type == "DmxServo" || type == "DmxServo3d" || type == "DmxServo3Axis") {
      const std::int64_t per_servo = r.text("Bits16", "1") == "1" ? 2 : 1;
      channels = std::max(channels, saturating_mul(r.number("NumServos", 1), per_servo));
    }
    n.channels_per_node = 1;
    n.rgb_pixels = false;
    n.kind = "DMX";
    one_run(n, channels);
  } else if (type == "ModelGroup") {
    n.occupies_nothing = true;
  } else {
    n.problem = type.empty() ? std::string("у модели не указан тип (DisplayAs)")
                             : fmt::format("тип модели «{}» неизвестен xLights", type);
  }
  return n;
}

}  // namespace fseq2ws2
