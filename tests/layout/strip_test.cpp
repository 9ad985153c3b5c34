// The strip as the controller port lights it: null pixels, groups, reversed and zig-zagged nodes,
// brightness and gamma, and each model's own colour order, from the ControllerConnection and
// StringType of real xLights layouts.
#include "fseq2ws2/layout/strip.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fseq2ws2/layout/wiring.h"
#include "layout_fixture.h"
#include "pixel_map.h"

namespace fseq2ws2 {
namespace {

using testing::Bytes;
using testing::ShowFolder;

// A single line of `nodes` pixels from `start` on, wired with `connection`'s attributes.
std::string wired_line(const std::string& name, int nodes, const std::string& start,
                       const std::string& connection,
                       const std::string& string_type = "RGB Nodes") {
  return fmt::format(
      R"(<model name="{}" DisplayAs="Single Line" StringType="{}" NumStrings="1" NodesPerString="{}" StartChannel="{}"><ControllerConnection Port="1" Protocol="ws2811" {}/></model>)",
      name, string_type, nodes, start, connection);
}

// The node of its model that each LED shows, -1 for black.
std::vector<std::int64_t> nodes_shown(const PixelMap& map) {
  std::vector<std::int64_t> out;
  for (const PixelMapEntry& e : map) {
    if (e.model == nullptr) {
      out.push_back(-1);
    } else {
      // Single lines have one interval: its first channel is the model's.
      out.push_back((e.model->start_channel - 1) / 3 + e.pixel_offset);
    }
  }
  return out;
}

struct WiringCase {
  const char* title;
  int nodes;
  std::string connection;
  std::int64_t leds;
  std::vector<std::int64_t> shown;
};

TEST(Strip, EachNodeLandsWhereThePortDrivesIt) {
  const std::vector<WiringCase> cases = {
      {"no settings", 4, "", 5, {0, 1, 2, 3, -1}},
      {"null pixels before and after",
       4,
       R"(nullNodes="2" endNullNodes="1")",
       8,
       {-1, -1, 0, 1, 2, 3, -1, -1}},
      {"each node lights a group of pixels", 3, R"(groupCount="2")", 7, {0, 0, 1, 1, 2, 2, -1}},
      {"reversed", 4, R"(reverse="1")", 4, {3, 2, 1, 0}},
      {"every second run of two pixels backwards", 7, R"(zigZag="2")", 7, {0, 1, 3, 2, 4, 5, 6}},
      {"zig-zag of three over eight nodes", 8, R"(ZigZag="3")", 8, {0, 1, 2, 5, 4, 3, 6, 7}},
      {"a short last run stays as it is", 5, R"(zigZag="3")", 5, {0, 1, 2, 3, 4}},
      {"zig-zag counts the pixels on the wire, after grouping",
       3,
       R"(groupCount="2" zigZag="3")",
       6,
       {0, 0, 1, 2, 2, 1}},
      {"zig-zagged, then the whole string reversed",
       4,
       R"(Reverse="1" zigZag="2")",
       4,
       {2, 3, 1, 0}},
      {"nulls, groups and reverse together, cut at the LED count",
       3,
       R"(nullNodes="1" groupCount="2" reverse="1")",
       5,
       {-1, 2, 2, 1, 1}},
      {"a group count of 0 or text lights one pixel a node", 2, R"(groupCount="0")", 2, {0, 1}},
  };
  for (const WiringCase& c : cases) {
    SCOPED_TRACE(c.title);
    ShowFolder show;
    // Starts at channel 1, so a node's number is its first channel's pixel.
    const Placement p = show.place(wired_line("M", c.nodes, "1", c.connection));
    const Strip strip = lay_strip(p, true);
    ASSERT_EQ(strip.models.size(), 1u);
    EXPECT_EQ(nodes_shown(strip_pixel_map(strip, p, c.leds)), c.shown);
    // Without the wiring the nodes stand alone, in their own order.
    const Strip bare = lay_strip(p, false);
    std::vector<std::int64_t> plain(static_cast<std::size_t>(c.leds), -1);
    for (int k = 0; k < c.nodes && k < c.leds; ++k) plain[static_cast<std::size_t>(k)] = k;
    EXPECT_EQ(nodes_shown(strip_pixel_map(bare, p, c.leds)), plain);
  }
}

TEST(Strip, ModelsFollowEachOtherWithTheirNullPixelsAndAHoleStaysANode) {
  // A: 2 nodes with a null pixel on each side; C: a custom model of nodes 1 and 3 (node 2 a hole),
  // channels 10-12 and 16-18 (nodes at 10 + 3 * (k - 1)); B: 2 nodes at channel 25.
  ShowFolder show;
  const Placement p = show.place(
      wired_line("A", 2, "1", R"(nullNodes="1" endNullNodes="1")") +
      R"(<model name="C" DisplayAs="Custom" StringType="RGB Nodes" CustomModel="1,,3" StartChannel="10"/>)" +
      wired_line("B", 2, "25", ""));
  const Strip strip = lay_strip(p, true);
  ASSERT_EQ(strip.models.size(), 3u);
  EXPECT_EQ(p.models[strip.models[0].model].name, "A");
  EXPECT_EQ(strip.models[0].first_led, 0);
  EXPECT_EQ(strip.models[0].led_count, 4);
  EXPECT_EQ(p.models[strip.models[1].model].name, "C");
  EXPECT_EQ(strip.models[1].first_led, 4);
  EXPECT_EQ(strip.models[1].led_count, 2);
  EXPECT_EQ(strip.models[2].first_led, 6);
  const PixelMap map = strip_pixel_map(strip, p, 9);
  std::vector<std::int64_t> first_channels;
  for (const PixelMapEntry& e : map)
    first_channels.push_back(e.model ? e.model->start_channel + 3 * e.pixel_offset : 0);
  EXPECT_EQ(first_channels, (std::vector<std::int64_t>{0, 1, 4, 0, 10, 16, 25, 28, 0}));
}

TEST(Wiring, ValueTableFollowsBrightnessAndGamma) {
  // 255 * (b / 100) * (c / 255) ^ gamma, rounded: worked out by hand.
  struct Case {
    std::int64_t brightness;
    double gamma;
    int c;
    int value;
  };
  const std::vector<Case> cases = {
      {100, 1.0, 200, 200}, {50, 1.0, 200, 100}, {50, 1.0, 255, 128},   // 127.5 rounds up
      {30, 1.0, 1, 0},      {100, 2.2, 128, 56}, {100, 2.2, 255, 255},  // 0.50196^2.2 = 0.2195
      {50, 2.2, 128, 28},   {0, 1.0, 255, 0},    {100, 2.2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.brightness << "% gamma " << c.gamma << " value " << c.c);
    EXPECT_EQ(value_table(c.brightness, c.gamma)[static_cast<std::size_t>(c.c)], c.value);
  }
}

TEST(Wiring, ValuesHalfwayBetweenTwoRoundUpAsOnTheController) {
  // percent * c / 100 lands on a half: 15.5, 46.5, 108.5, 58.5, 3.5 round up. At these
  // percentages floating point puts the first four just below the half.
  struct Case {
    std::int64_t brightness;
    int c, value;
  };
  const std::vector<Case> cases = {
      {10, 155, 16}, {30, 155, 47}, {70, 155, 109}, {90, 65, 59}, {50, 7, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.brightness << "% value " << c.c);
    EXPECT_EQ(value_table(c.brightness, 1.0)[static_cast<std::size_t>(c.c)], c.value);
  }
}

TEST(Wiring, ReadsTheAttributesXlightsWrites) {
  LayoutElement e;
  e.attributes = {{"Port", "3"},        {"nullNodes", "2"}, {"endNullNodes", "1"},
                  {"groupCount", "4"},  {"reverse", "1"},   {"zigZag", "5"},
                  {"brightness", "30"}, {"gamma", "2.2"},   {"colorOrder", "GRB"}};
  const Wiring w = read_wiring(e);
  EXPECT_EQ(w.null_nodes, 2);
  EXPECT_EQ(w.end_null_nodes, 1);
  EXPECT_EQ(w.group_count, 4);
  EXPECT_TRUE(w.reverse);
  EXPECT_EQ(w.zig_zag, 5);
  EXPECT_EQ(w.brightness, 30);
  EXPECT_DOUBLE_EQ(w.gamma, 2.2);
  EXPECT_EQ(w.color_order, "GRB");
  // Since 2026 xLights writes some of them with a capital; those win over the older names.
  LayoutElement newer;
  newer.attributes = {
      {"Brightness", "75"}, {"brightness", "20"}, {"Reverse", "1"}, {"ZigZag", "3"}};
  const Wiring n = read_wiring(newer);
  EXPECT_EQ(n.brightness, 75);
  EXPECT_TRUE(n.reverse);
  EXPECT_EQ(n.zig_zag, 3);
  // Nothing set, or nothing readable: what a port does by default.
  LayoutElement odd;
  odd.attributes = {{"nullNodes", "-4"},
                    {"groupCount", "x"},
                    {"reverse", "0"},
                    {"gamma", "0"},
                    {"brightness", ""}};
  const Wiring d = read_wiring(odd);
  EXPECT_FALSE(d.shapes_strip());
  EXPECT_FALSE(d.changes_values());
  EXPECT_FALSE(read_wiring(LayoutElement{}).shapes_strip());
}

TEST(Strip, EachModelIsShownInItsOwnColourOrderAndThePortsValues) {
  // Four one-node models on channels 1-3, 4-6, 7-9 and 10-12 of a file whose channels are
  // 10, 20, 30, 40, ...: "GRB Nodes" stores green, red, blue; "BRG Nodes" blue, red, green; the
  // "RGB Nodes" one follows the form's order (here RGB); the last one is RGB at 50 %.
  ShowFolder show;
  const Placement p = show.place(
      wired_line("G", 1, "1", "", "GRB Nodes") + wired_line("B", 1, "4", "", "BRG Nodes") +
      wired_line("R", 1, "7", "") + wired_line("H", 1, "10", R"(brightness="50")"));
  const Strip strip = lay_strip(p, true);
  const PixelMap map = strip_pixel_map(strip, p, 5);
  const SmartFrameRule rule(map, strip.looks);
  const Bytes frame = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  Bytes out(15, 0xAA);
  rule(frame, parse_color_order("RGB"), out);
  // GRB out: G's (g, r, b) = (10, 20, 30); B's (b, r, g) = (40, 50, 60) -> g 60, r 50, b 40;
  // R's (r, g, b) = (70, 80, 90) -> 80, 70, 90; H at half: (100, 110, 120) -> 55, 50, 60.
  EXPECT_EQ(out, (Bytes{10, 20, 30, 60, 50, 40, 80, 70, 90, 55, 50, 60, 0, 0, 0}));
  // With the wiring off the brightness goes, the stored order stays.
  const Strip bare = lay_strip(p, false);
  const SmartFrameRule bare_rule(strip_pixel_map(bare, p, 5), bare.looks);
  bare_rule(frame, parse_color_order("RGB"), out);
  EXPECT_EQ(out, (Bytes{10, 20, 30, 60, 50, 40, 80, 70, 90, 110, 100, 120, 0, 0, 0}));
}

TEST(Strip, APixelTheLastChannelCutsShowsTheChannelsItHas) {
  // A whole frame of 12 channels, channel k holding 10 * k: a node on channels 11-13 has red
  // 110 and green 120 in the file and blue past it, shown as 0. In the last frame of a file cut
  // short the same pixel stays black. GRB out.
  struct Case {
    const char* title;
    std::string models;
    std::int64_t leds;
    Bytes whole, cut_short;
  };
  const std::vector<Case> cases = {
      {"red and green inside, blue past the end", wired_line("M", 2, "11", ""), 2,
       Bytes{120, 110, 0, 0, 0, 0}, Bytes(6, 0)},
      {"stored green, red, blue", wired_line("M", 1, "11", "", "GRB Nodes"), 1, Bytes{110, 120, 0},
       Bytes(3, 0)},
      {"only red inside", wired_line("M", 1, "12", ""), 1, Bytes{0, 120, 0}, Bytes(3, 0)},
      {"reversed at half brightness: the cut node first",
       wired_line("M", 2, "8", R"(reverse="1" brightness="50")"), 2, Bytes{60, 55, 0, 45, 40, 50},
       Bytes{0, 0, 0, 45, 40, 50}},
      {"a node lighting a group of two", wired_line("M", 1, "11", R"(groupCount="2")"), 2,
       Bytes{120, 110, 0, 120, 110, 0}, Bytes(6, 0)},
  };
  Bytes frame(12);
  for (int k = 1; k <= 12; ++k) frame[k - 1] = static_cast<std::uint8_t>(10 * k);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ShowFolder show;
    const Placement p = show.place(c.models);
    const Strip strip = lay_strip(p, true);
    const SmartFrameRule rule(strip_pixel_map(strip, p, c.leds), strip.looks);
    Bytes out(static_cast<std::size_t>(c.leds) * 3, 0xAA);
    rule(frame, parse_color_order("RGB"), out, true);
    EXPECT_EQ(out, c.whole);
    rule(frame, parse_color_order("RGB"), out, false);
    EXPECT_EQ(out, c.cut_short);
  }
}

}  // namespace
}  // namespace fseq2ws2
