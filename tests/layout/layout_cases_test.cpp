// Small layouts against small FSEQ byte fixtures: what the dead-zone check reports, how the pixel
// map lays the models out, and which file bytes the smart-mode frame rule puts on chosen LEDs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dead_zones.h"
#include "fseq2ws2/base/color_order.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/formats/fseq_reader.h"
#include "fseq2ws2/layout/xlights_models.h"
#include "fseq_builder.h"
#include "pixel_map.h"

namespace fseq2ws2 {
namespace {

using testing::Bytes;
using testing::ModelSpec;

// Frame data starts at this byte in the fixture files. The file builder, the dead-zone check and
// the frame lookup must be given the same value, or they would disagree about where channel 1 of
// frame 0 lies.
constexpr std::uint16_t kDataOffset = 32;

// The frame counts from 0 but the channel from 1, so {19, 44, 1} sets channel 44 of the twentieth
// frame to 1.
struct Poke {
  std::uint32_t frame;
  std::uint32_t channel;  // 1-based
  std::uint8_t value;
};

// Frame bytes: the builder's pattern (neighbouring bytes differ, three in a row are never all
// zero) or all zero; then whole channel ranges zeroed in every frame, then single bytes set.
struct Fixture {
  std::uint32_t channels = 0;
  std::uint32_t frames = 0;
  bool pattern = true;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> zeroed;  // 1-based, inclusive
  std::vector<Poke> pokes;
  // A cut is written as whole frames plus a rest: with 12 channels, 12 + 7 keeps frame 0 and the
  // first seven channels of frame 1. The builder is still told the full frame count.
  std::int64_t kept = -1;  // frame data cut after this many bytes; -1 keeps it whole
};

// One map entry seen from outside: the model's name and pixel offset, or no model.
struct Entry {
  // Without a model the offset stays 0, which is also what an empty map entry must hold.
  std::optional<std::string> model;
  std::int64_t offset = 0;
  bool operator==(const Entry&) const = default;
};
// `count` consecutive entries of one model from `first` on; no model when `model` is empty.
struct MapRun {
  std::optional<std::string> model;
  std::int64_t first = 0;
  std::int64_t count = 0;
};

// LED `led` of frame `frame` shows the pixel whose first byte is byte `source` of the frame
// data (0 = first byte after the header), or is black when `source` is -1.
struct Spot {
  std::uint32_t frame;
  std::size_t led;
  // Counts across frames: frame * channels + channel - 1. With 80 channels, channel 46 of frame 2
  // is 80 * 2 + 45. It must lie inside the frame data that is kept, with two more bytes after it.
  std::int64_t source;
};

// One row of the table, filled by position, so the order of the fields matters. The fixture
// becomes a file, the layout text becomes models, and the last three fields are what the check,
// the map and the frame rule must give. Empty spots mean that no LED colours are compared for that
// row.
struct LayoutCase {
  const char* title;
  std::string xml;
  Fixture fseq;
  // Passed to the dead-zone check alone and independent of the number of frames in the fixture, so
  // a row can ask for fewer frames, none or a negative number.
  std::int64_t frame_count;
  std::int64_t num_leds;
  std::vector<std::string> warnings;
  std::vector<MapRun> map;
  std::vector<Spot> spots;
};

// The whole text is compared, so a changed character or space in the program's message fails the
// rows that expect it. The size is given by hand and must equal last - first + 1, as in 43 to 45
// for 3 channels.
std::string warning(const std::string& a, const std::string& b, std::int64_t size,
                    std::int64_t first, std::int64_t last) {
  return "\u26A0\uFE0F МОДЕЛИ '" + a + "' \u2192 '" + b + "': обнаружены НЕнулевые значения в " +
         std::to_string(size) + " каналах мёртвой зоны (каналы " + std::to_string(first) +
         "\u2013" + std::to_string(last) + "). Это вызовет 'зацепление' линий!";
}

// Start channel and pixel count are passed as attribute text, not numbers, which lets a row try
// spellings such as signs, spaces and character references.
std::string layout(const std::vector<ModelSpec>& models) {
  return testing::make_layout_xml(models);
}

// The order of the steps matters: fill, zero the ranges, set single bytes, cut. A poke can thus
// put data back into a zeroed range, and the cut comes last because the earlier steps index the
// full frames.
Bytes frame_bytes(const Fixture& f) {
  // The cast widens the first factor, so the product is computed as size_t and not in 32 bits.
  Bytes data = f.pattern ? testing::pattern_frames(f.channels, f.frames)
                         : Bytes(static_cast<std::size_t>(f.channels) * f.frames, 0);
  for (std::uint32_t frame = 0; frame < f.frames; ++frame) {
    for (auto [first, last] : f.zeroed) {
      for (std::uint32_t c = first; c <= last; ++c) data[frame * f.channels + c - 1] = 0;
    }
  }
  for (const Poke& p : f.pokes) data[p.frame * f.channels + p.channel - 1] = p.value;
  if (f.kept >= 0) data.resize(static_cast<std::size_t>(f.kept));
  return data;
}

// Turns the short notation into one entry per LED: {"B", 0, 10} becomes ten entries of B with
// offsets 0 to 9. Entries without a model get offset 0 whatever the run's first value is.
std::vector<Entry> expand(const std::vector<MapRun>& runs) {
  std::vector<Entry> out;
  for (const MapRun& r : runs)
    for (std::int64_t i = 0; i < r.count; ++i) out.push_back({r.model, r.model ? r.first + i : 0});
  return out;
}

// Replaces each model pointer with the model's name, so a map can be compared with a table written
// before the models existed. Two models of the same name would look alike here.
std::vector<Entry> describe(const PixelMap& map) {
  std::vector<Entry> out;
  for (const PixelMapEntry& e : map) {
    out.push_back(
        {e.model ? std::optional<std::string>(e.model->name) : std::nullopt, e.pixel_offset});
  }
  return out;
}

const std::optional<std::string> none;

// A (channels 1-42) and B (46-75), the pair the layout rules use as their example.
const std::vector<ModelSpec> kPair = {{"A", "1", "14"}, {"B", "46", "10"}};
// Offsets restart at 0 with each model and say nothing about channels, so rows that move B to
// another start channel can share this map. It covers 24 LEDs. The row table copies it during
// initialisation and must therefore stay below it.
const std::vector<MapRun> kPairMap = {{"A", 0, 14}, {"B", 0, 10}};

// A pixel takes three channels: 14 pixels from channel 1 end at 42, and with B at 46 the dead zone
// is 43 to 45. The check looks at no more than the first 20 frames, so index 19 is reported and
// index 20 is not. In the nested row A ends at 300 and B at 150, so the zone before C starts at
// 301, not 151. In the row cut at 12 + 8, channel 4 of frame 1 is non-zero and present, yet gives
// no warning because that frame's zone is incomplete.
const std::vector<LayoutCase> kCases = {
    {"clean dead zone; fewer model pixels than LEDs leaves the rest black",
     layout(kPair),
     {80, 3, true, {{43, 45}}, {}},
     3,
     30,
     {},
     {{"A", 0, 14}, {"B", 0, 10}, {none, 0, 6}},
     {{0, 0, 0},
      {0, 13, 39},
      {0, 14, 45},
      {2, 14, 80 * 2 + 45},
      {2, 23, 80 * 2 + 72},
      {1, 24, -1},
      {2, 29, -1}}},
    {"non-zero dead-zone byte in frame index 19",
     layout(kPair),
     {80, 25, false, {}, {{19, 44, 1}}},
     25,
     24,
     {warning("A", "B", 3, 43, 45)},
     kPairMap,
     {}},
    {"non-zero dead-zone byte only from frame index 20 on",
     layout(kPair),
     {80, 25, false, {}, {{20, 43, 1}, {24, 45, 9}}},
     25,
     24,
     {},
     kPairMap,
     {}},
    {"only the run's frames are examined",
     layout(kPair),
     {80, 5, false, {}, {{2, 45, 1}}},
     2,
     24,
     {},
     kPairMap,
     {}},
    {"a frame count of 0 examines nothing",
     layout(kPair),
     {80, 5, false, {}, {{0, 45, 1}}},
     0,
     24,
     {},
     kPairMap,
     {}},
    {"a negative frame count examines nothing",
     layout(kPair),
     {80, 5, false, {}, {{0, 45, 1}}},
     -7,
     24,
     {},
     kPairMap,
     {}},
    {"touching models have no dead zone",
     layout({{"A", "1", "14"}, {"B", "43", "10"}}),
     {80, 2, true, {}, {}},
     2,
     24,
     {},
     kPairMap,
     {{0, 13, 39}, {0, 14, 42}, {1, 23, 80 + 69}}},
    {"overlapping models show their shared channels twice",
     layout({{"A", "1", "14"}, {"B", "40", "10"}}),
     {80, 2, true, {}, {}},
     2,
     24,
     {},
     kPairMap,
     {{0, 13, 39}, {0, 14, 39}, {1, 15, 80 + 42}}},
    {"a nested model: the zone after it starts past the outer model's end",
     layout({{"A", "1", "100"}, {"B", "100", "17"}, {"C", "400", "2"}}),
     {405, 2, true, {{301, 399}}, {}},
     2,
     119,
     {},
     {{"A", 0, 100}, {"B", 0, 17}, {"C", 0, 2}},
     {{0, 100, 99}, {0, 116, 147}, {1, 117, 405 + 399}}},
    {"overlapping models: a zone starts after the furthest end so far",
     layout({{"M", "1", "10"}, {"N", "4", "2"}, {"O", "40", "1"}}),
     {42, 1, false, {}, {{0, 20, 5}}},
     1,
     13,
     {},
     {{"M", 0, 10}, {"N", 0, 2}, {"O", 0, 1}},
     {}},
    {"overlapping models: data between the furthest end and the next model is reported",
     layout({{"M", "1", "10"}, {"N", "4", "2"}, {"O", "40", "1"}}),
     {42, 1, false, {}, {{0, 20, 5}, {0, 35, 5}}},
     1,
     13,
     {warning("M", "O", 9, 31, 39)},
     {{"M", 0, 10}, {"N", 0, 2}, {"O", 0, 1}},
     {}},
    {"equal start channels keep document order",
     layout({{"first", "10", "2"}, {"second", "10", "1"}, {"early", "1", "1"}}),
     {15, 1, true, {}, {}},
     1,
     4,
     {warning("early", "first", 6, 4, 9)},
     {{"early", 0, 1}, {"first", 0, 2}, {"second", 0, 1}},
     {{0, 1, 9}, {0, 2, 12}, {0, 3, 9}}},
    {"a model beyond the end of the file is black; the zone before it is read up to the last "
     "channel",
     layout({{"A", "1", "2"}, {"B", "1000", "2"}}),
     {10, 2, true, {}, {}},
     2,
     4,
     {warning("A", "B", 993, 7, 999)},
     {{"A", 0, 2}, {"B", 0, 2}},
     {{0, 1, 3}, {0, 2, -1}, {1, 3, -1}}},
    {"pixels past the header's channel count are black, not the next frame's channels",
     layout({{"A", "1", "2"}, {"B", "10", "2"}}),
     {12, 3, true, {{7, 9}}, {}},
     3,
     4,
     {},
     {{"A", 0, 2}, {"B", 0, 2}},
     {{0, 2, 9}, {0, 3, -1}, {1, 3, -1}, {2, 2, 33}, {2, 3, -1}}},
    {"a file cut inside a pixel: no partial pixel is read",
     layout({{"A", "1", "4"}}),
     {12, 2, true, {}, {}, 12 + 7},
     2,
     4,
     {},
     {{"A", 0, 4}},
     {{0, 3, 9}, {1, 1, 15}, {1, 2, -1}, {1, 3, -1}}},
    {"a dead zone past the header's channel count does not read the next frame",
     layout({{"A", "1", "1"}, {"B", "16", "1"}}),
     {12, 2, false, {}, {{1, 2, 9}}},
     2,
     2,
     {},
     {{"A", 0, 1}, {"B", 0, 1}},
     {}},
    {"a frame whose dead zone runs past the file is passed over",
     layout({{"A", "1", "1"}, {"B", "16", "1"}}),
     {12, 2, false, {}, {{1, 4, 9}}, 12 + 8},
     2,
     2,
     {},
     {{"A", 0, 1}, {"B", 0, 1}},
     {}},
    {"more model pixels than LEDs: later dead zones are still examined",
     layout({{"A", "1", "14"}, {"B", "46", "10"}, {"C", "100", "2"}}),
     {105, 1, true, {{43, 45}}, {}},
     1,
     20,
     {warning("B", "C", 24, 76, 99)},
     {{"A", 0, 14}, {"B", 0, 6}},
     {{0, 19, 60}}},
    {"white space, plus signs and leading zeros are read as their numbers",
     layout({{"A", " +001 ", "&#9;014 "}, {"B", "0046", "+10"}}),
     {80, 1, true, {{43, 45}}, {}},
     1,
     24,
     {},
     kPairMap,
     {{0, 14, 45}}},
    {"models with no pixels or no valid start are skipped",
     layout({{"A", "1", "14"},
             {"neg", "-5", "3"},
             {"empty", "50", "0"},
             {"zero", "0", "5"},
             {"back", "60", "-2"},
             {"B", "46", "10"}}),
     {80, 1, true, {{43, 45}}, {}},
     1,
     24,
     {},
     kPairMap,
     {}},
    {"missing attributes take their defaults; an empty name stays empty",
     "<xrgb><models>"
     "<model parm2=\"2\"/>"
     "<model name=\"\" StartChannel=\"10\" parm2=\"1\"/>"
     "<model name=\"NoPixels\" StartChannel=\"20\"/>"
     "<model name=\"Tail\" StartChannel=\"16\" parm2=\"1\"/>"
     "</models></xrgb>",
     {18, 1, true, {}, {}},
     1,
     4,
     {warning("Unnamed", "", 3, 7, 9), warning("", "Tail", 3, 13, 15)},
     {{"Unnamed", 0, 2}, {"", 0, 1}, {"Tail", 0, 1}},
     {{0, 1, 3}, {0, 2, 9}}},
    {"elements in a namespace are not models",
     "<xrgb xmlns:x=\"urn:x\"><models>"
     "<x:model name=\"P\" StartChannel=\"20\" parm2=\"1\"/>"
     "<model xmlns=\"urn:d\" name=\"D\" StartChannel=\"30\" parm2=\"1\"/>"
     "<model name=\"A\" StartChannel=\"1\" parm2=\"1\"/>"
     "<model name=\"B\" StartChannel=\"7\" parm2=\"1\" x:parm2=\"5\"/>"
     "</models></xrgb>",
     {9, 1, true, {}, {}},
     1,
     3,
     {warning("A", "B", 3, 4, 6)},
     {{"A", 0, 1}, {"B", 0, 1}, {none, 0, 1}},
     {{0, 1, 6}}},
    {"a default namespace hides models until it is undeclared",
     "<xrgb xmlns=\"urn:d\"><models>"
     "<model name=\"D\" StartChannel=\"1\" parm2=\"1\"/>"
     "<plain xmlns=\"\"><model name=\"N\" StartChannel=\"4\" parm2=\"1\"/></plain>"
     "</models></xrgb>",
     {6, 1, true, {}, {}},
     1,
     2,
     {},
     {{"N", 0, 1}, {none, 0, 1}},
     {{0, 0, 3}, {0, 1, -1}}},
    {"the root is never a model; nested models are",
     "<model name=\"root\" StartChannel=\"1\" parm2=\"9\"><models>"
     "<model name=\"outer\" StartChannel=\"4\" parm2=\"1\">"
     "<model name=\"inner\" StartChannel=\"1\" parm2=\"1\"/></model>"
     "</models></model>",
     {27, 1, true, {}, {}},
     1,
     3,
     {},
     {{"inner", 0, 1}, {"outer", 0, 1}, {none, 0, 1}},
     {{0, 0, 0}, {0, 1, 3}, {0, 2, -1}}},
    {"no model elements: every LED is black",
     "<xrgb><models/></xrgb>",
     {9, 1, true, {}, {}},
     1,
     3,
     {},
     {{none, 0, 3}},
     {{0, 0, -1}, {0, 2, -1}}},
    {"numbers past 64 bits act as positions beyond any file",
     layout({{"A", "1", "2"},
             {"B", "99999999999999999999999", "99999999999999999999"},
             {"C", "9223372036854775807", "3"}}),
     {9, 1, true, {{7, 9}}, {}},
     1,
     6,
     {},
     {{"A", 0, 2}, {"B", 0, 4}},
     {{0, 1, 3}, {0, 2, -1}, {0, 5, -1}}},
};

// Each row goes through the real path: its XML is written to disk and parsed, then the same models
// feed both the dead-zone check and the pixel map, and the map feeds the frame rule.
TEST(LayoutCases, DeadZonesPixelMapAndSmartFrames) {
  const ColorOrder rgb = parse_color_order("RGB");
  for (const LayoutCase& c : kCases) {
    SCOPED_TRACE(c.title);
    testing::TempDir dir;
    const std::string xml_path = dir.file("xlights_rgbeffects.xml");
    testing::write_file(xml_path, c.xml);
    // Kept apart from the finished file because a spot's source counts from the first frame byte,
    // without the header.
    const Bytes frames = frame_bytes(c.fseq);
    const Bytes file = testing::make_fseq(c.fseq.channels, c.fseq.frames, frames, kDataOffset);

    // Map entries point into this vector, so it has to outlive the map and must not be changed
    // while the map is in use.
    const std::vector<ModelRecord> models = parse_xlights_models(xml_path);
    EXPECT_EQ(validate_dead_zones(models, file, kDataOffset, c.fseq.channels, c.frame_count),
              c.warnings);

    // The LED count sets the map's length: surplus pixels are dropped, as with B keeping 6 of 10
    // pixels on 20 LEDs, and spare LEDs get entries without a model.
    const PixelMap map = build_pixel_map(models, c.num_leds);
    EXPECT_EQ(describe(map), expand(c.map));

    const SmartFrameRule rule(map);
    for (const Spot& s : c.spots) {
      SCOPED_TRACE(::testing::Message() << "frame " << s.frame << ", LED " << s.led);
      // The buffer starts non-zero so that a black LED has to be written as black; one the rule
      // skipped would still show 0xAA.
      Bytes out(static_cast<std::size_t>(c.num_leds) * 3, 0xAA);
      rule(testing::frame_channels(file, kDataOffset, c.fseq.channels, s.frame), rgb, out);
      const Bytes got(out.begin() + 3 * s.led, out.begin() + 3 * s.led + 3);
      if (s.source < 0) {
        EXPECT_EQ(got, (Bytes{0, 0, 0}));
      } else {
        const auto p = static_cast<std::size_t>(s.source);
        // An all-zero source pixel could not be told from a black LED, so the comparison below
        // would prove nothing. A failure here ends the whole test, including the remaining rows.
        ASSERT_NE(frames[p] | frames[p + 1] | frames[p + 2], 0) << "fixture shows nothing here";
        // Red, green, blue in the file; green, red, blue on the LED.
        EXPECT_EQ(got, (Bytes{frames[p + 1], frames[p], frames[p + 2]}));
      }
    }
  }
}

// The order names the colour of each source byte, while the output stays green, red, blue. With
// BRG, the bytes 10, 20, 30 are blue, red and green, so the LED receives 30, 20, 10.
TEST(SmartFrameRule, TurnsEachColourOrderIntoGreenRedBlue) {
  // Source pixels (10, 20, 30) for A and (40, 50, 60) for B, with a dead zone between them.
  const std::vector<ModelRecord> models = {make_model_record("A", 1, 1),
                                           make_model_record("B", 7, 1)};
  // The dead-zone bytes 1, 2, 3 are non-zero on purpose: if the rule copied channels straight
  // through, they would show up on the second LED.
  const Bytes file = testing::make_fseq(9, 1, {10, 20, 30, 1, 2, 3, 40, 50, 60}, kDataOffset);
  // The map is a temporary that is gone after this statement, so the rule may not depend on it
  // later. Three LEDs for two pixels leave the last one black, hence the three zeros that end each
  // expected row.
  const SmartFrameRule rule(build_pixel_map(models, 3));
  const std::vector<std::pair<const char*, Bytes>> orders = {
      {"RGB", {20, 10, 30, 50, 40, 60, 0, 0, 0}}, {"GRB", {10, 20, 30, 40, 50, 60, 0, 0, 0}},
      {"RBG", {30, 10, 20, 60, 40, 50, 0, 0, 0}}, {"BRG", {30, 20, 10, 60, 50, 40, 0, 0, 0}},
      {"BGR", {20, 30, 10, 50, 60, 40, 0, 0, 0}}, {"GBR", {10, 30, 20, 40, 60, 50, 0, 0, 0}},
  };
  for (const auto& [order, expected] : orders) {
    SCOPED_TRACE(order);
    // A fresh buffer for each order keeps the previous order's result from passing as this one's.
    Bytes out(9, 0xAA);
    rule(testing::frame_channels(file, kDataOffset, 9, 0), parse_color_order(order), out);
    EXPECT_EQ(out, expected);
  }
}

TEST(PixelMap, EntriesReferToTheModelListAndANegativeCountFails) {
  const std::vector<ModelRecord> models = {make_model_record("A", 1, 2),
                                           make_model_record("B", 10, 2)};
  const PixelMap map = build_pixel_map(models, 5);
  ASSERT_EQ(map.size(), 5u);
  // Compares addresses, not contents: an entry must refer to the caller's own list rather than to
  // a copy.
  EXPECT_EQ(map[0].model, &models[0]);
  // A's two pixels take entries 0 and 1, so entry 3 is B's second pixel, offset 1.
  EXPECT_EQ(map[3], (PixelMapEntry{&models[1], 1}));
  EXPECT_EQ(map[4], PixelMapEntry{});
  // Zero LEDs is a valid request with an empty map; a count below zero is an error.
  EXPECT_TRUE(build_pixel_map(models, 0).empty());
  EXPECT_THROW(build_pixel_map(models, -1), Error);
}

}  // namespace
}  // namespace fseq2ws2
