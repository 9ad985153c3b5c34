// Node counts, channels per node and string offsets by model type and string type, as xLights'
// model classes set them up.
#include "model_nodes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace fseq2ws2 {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Sets only the name and the attributes, so a case that leaves an attribute out tests the default
// that model_nodes falls back on.
LayoutModel model(const Attributes& attributes) {
  LayoutModel m;
  m.name = "M";
  m.element.attributes = attributes;
  return m;
}

// "first:count@offset" per string, offsets in channels from the model's start.
std::string strings_of(const NodeLayout& n) {
  // Two strings of 10 RGB nodes read 0:10@0 10:10@30; a model without strings gives an empty text.
  std::string text;
  for (std::int64_t i = 0; i < n.string_count(); ++i) {
    const StringSpan s = n.string(i);
    text +=
        fmt::format("{}{}:{}@{}", text.empty() ? "" : " ", s.first_node, s.node_count, s.offset);
  }
  return text;
}

// The pairs are inclusive and count from 0, while the numbers in a grid count from 1: lights 1, 2,
// 5, 6 and 9 read 0-1 4-5 8-8.
std::string present_of(const NodeLayout& n) {
  std::string text;
  for (const auto& [a, b] : n.present)
    text += fmt::format("{}{}-{}", text.empty() ? "" : " ", a, b);
  return text;
}

struct TypeCase {
  // Becomes the suffix of the test's name, so within a suite it must be unique and hold only
  // letters, digits and underscores.
  std::string label;
  Attributes attributes;
  // Nodes in use, not the room set aside for them. A window frame counts its side twice, 10 + 2 *
  // 5 + 8 = 28. Poly line drops count by size whatever their sign: three drops of -3, 2, -3 make
  // 8.
  std::int64_t nodes;
  // Three for RGB pixels, one for the single-colour, channel block and DMX cases. The last two
  // stay at one even where StringType says RGB Nodes.
  std::int64_t channels_per_node;
  // Offsets follow the nodes set aside per string, so they can leave gaps: TreeParm splits 10
  // nodes into 3 strands of 3, uses 9, and still starts the second string at 10 * 3 = 30 rather
  // than 27.
  std::string strings;
  // Comes last with a default so that RGB cases can leave it out; a case with any other kind of
  // node has to say false.
  bool rgb = true;
};

// Covers the types whose nodes follow from counts in the attributes. Custom models have a suite of
// their own below, since their nodes come from the numbers written in a grid.
class NodesByType : public ::testing::TestWithParam<TypeCase> {};

// Totals and strings are checked apart because neither gives the other: MatrixStrandsLeaveGap has
// 144 nodes, yet its last string starts at channel 300, not at 96 * 3 = 288.
TEST_P(NodesByType, FollowXlightsModelSetUp) {
  const TypeCase& c = GetParam();
  const NodeLayout n = model_nodes(model(c.attributes));
  // Every type in the list must be accepted; streaming the text shows the reason when one is not.
  EXPECT_TRUE(n.problem.empty()) << n.problem;
  EXPECT_EQ(n.node_count, c.nodes);
  EXPECT_EQ(n.channels_per_node, c.channels_per_node);
  EXPECT_EQ(strings_of(n), c.strings);
  EXPECT_EQ(n.rgb_pixels, c.rgb);
}

// Where a named attribute and a parm disagree the named one wins: SingleLineNamedBeatsParm expects
// 2 strings of 3, not 5 of 9. Start nodes count from 1, so MultiNode2 = 3 splits at node 2, offset
// 2 * 3 = 6, and PolyNode2 = 11 at node 10, offset 30. A servo model takes the larger of
// DmxChannelCount and what its servos need: 3 servos at 16 bits need 6 against 2, at 8 bits 3
// against 2, while a count of 10 beats 2 servos.
INSTANTIATE_TEST_SUITE_P(
    Types, NodesByType,
    ::testing::ValuesIn(std::vector<TypeCase>{
        {"SingleLineNamed",
         {{"DisplayAs", "Single Line"}, {"NumStrings", "2"}, {"NodesPerString", "10"}},
         20,
         3,
         "0:10@0 10:10@30"},
        {"SingleLineParm",
         {{"DisplayAs", "Single Line"}, {"parm1", "3"}, {"parm2", "4"}, {"parm3", "1"}},
         12,
         3,
         "0:4@0 4:4@12 8:4@24"},
        {"SingleLineNamedBeatsParm",
         {{"DisplayAs", "Single Line"},
          {"NumStrings", "2"},
          {"parm1", "5"},
          {"NodesPerString", "3"},
          {"parm2", "9"}},
         6,
         3,
         "0:3@0 3:3@9"},
        {"SingleLineDefaults", {{"DisplayAs", "Single Line"}, {"parm3", "1"}}, 50, 3, "0:50@0"},
        {"Arches",
         {{"DisplayAs", "Arches"}, {"NumArches", "3"}, {"NodesPerArch", "5"}},
         15,
         3,
         "0:5@0 5:5@15 10:5@30"},
        {"ArchesParm",
         {{"DisplayAs", "Arches"}, {"parm1", "2"}, {"parm2", "7"}},
         14,
         3,
         "0:7@0 7:7@21"},
        {"ArchesLayered",
         {{"DisplayAs", "Arches"},
          {"NumArches", "3"},
          {"NodesPerArch", "20"},
          {"LayerSizes", "12,8"}},
         20,
         3,
         "0:20@0"},
        // Single-colour arches: segment x of arch a at channel a + x, so 4 arches of 3 span 6.
        {"ArchesSingleColour",
         {{"DisplayAs", "Arches"},
          {"NumArches", "4"},
          {"NodesPerArch", "3"},
          {"StringType", "Single Color Red"}},
         6,
         1,
         "0:6@0",
         false},
        {"ArchesSingleColourOneSegment",
         {{"DisplayAs", "Arches"}, {"NumArches", "4"}, {"StringType", "Single Color White"}},
         4,
         1,
         "0:4@0",
         false},
        {"ArchesLayeredSingleColour",
         {{"DisplayAs", "Arches"},
          {"NodesPerArch", "5"},
          {"LayerSizes", "3,2"},
          {"StringType", "Single Color White"}},
         5,
         1,
         "0:5@0",
         false},
        {"CandyCanes",
         {{"DisplayAs", "Candy Canes"}, {"parm1", "2"}, {"parm2", "6"}},
         12,
         3,
         "0:6@0 6:6@18"},
        {"CandyCanesSingleColour",
         {{"DisplayAs", "Candy Canes"},
          {"NumCanes", "3"},
          {"NodesPerCane", "6"},
          {"StringType", "Single Color White"}},
         3,
         1,
         "0:1@0 1:1@1 2:1@2",
         false},
        {"ChannelBlockIsOneChannelEach",
         {{"DisplayAs", "Channel Block"}, {"NumChannels", "4"}, {"StringType", "RGB Nodes"}},
         4,
         1,
         "0:1@0 1:1@1 2:1@2 3:1@3",
         false},
        {"ChannelBlockDefault",
         {{"DisplayAs", "Channel Block"}, {"parm3", "1"}},
         1,
         1,
         "0:1@0",
         false},
        {"CircleLayerSizesOnlyDraw",
         {{"DisplayAs", "Circle"},
          {"NumStrings", "2"},
          {"NodesPerString", "8"},
          {"LayerSizes", "10,6"}},
         16,
         3,
         "0:8@0 8:8@24"},
        {"Star",
         {{"DisplayAs", "Star"}, {"parm1", "1"}, {"parm2", "20"}, {"parm3", "5"}},
         20,
         3,
         "0:20@0"},
        {"StarDefaultNodes", {{"DisplayAs", "Star"}, {"NumStrings", "2"}}, 2, 3, "0:1@0 1:1@3"},
        {"WreathDefault", {{"DisplayAs", "Wreath"}, {"NumStrings", "1"}}, 50, 3, "0:50@0"},
        {"Spinner",
         {{"DisplayAs", "Spinner"},
          {"NumStrings", "2"},
          {"NodesPerArm", "10"},
          {"ArmsPerString", "3"}},
         60,
         3,
         "0:30@0 30:30@90"},
        {"SpinnerParm",
         {{"DisplayAs", "Spinner"}, {"parm1", "1"}, {"parm2", "4"}, {"parm3", "2"}},
         8,
         3,
         "0:8@0"},
        // 50 nodes in 4 strands: 48 used, strings still 50 nodes apart.
        {"MatrixStrandsLeaveGap",
         {{"DisplayAs", "Horiz Matrix"},
          {"NumStrings", "3"},
          {"NodesPerString", "50"},
          {"StrandsPerString", "4"}},
         144,
         3,
         "0:48@0 48:48@150 96:48@300"},
        {"TreeParm",
         {{"DisplayAs", "Tree 360"}, {"parm1", "2"}, {"parm2", "10"}, {"parm3", "3"}},
         18,
         3,
         "0:9@0 9:9@30"},
        {"MatrixMoreStrandsThanNodes",
         {{"DisplayAs", "Vert Matrix"},
          {"NumStrings", "1"},
          {"NodesPerString", "5"},
          {"StrandsPerString", "8"}},
         5,
         3,
         "0:5@0"},
        {"IciclesOneRun",
         {{"DisplayAs", "Icicles"}, {"NumStrings", "3"}, {"NodesPerString", "10"}},
         30,
         3,
         "0:30@0"},
        {"Cube",
         {{"DisplayAs", "Cube"}, {"CubeWidth", "2"}, {"CubeHeight", "3"}, {"CubeDepth", "4"}},
         24,
         3,
         "0:24@0"},
        {"CubeSingleColour",
         {{"DisplayAs", "Cube"},
          {"parm1", "5"},
          {"parm2", "5"},
          {"parm3", "5"},
          {"StringType", "Single Color White"}},
         1,
         1,
         "0:1@0",
         false},
        {"WindowFrame",
         {{"DisplayAs", "Window Frame"},
          {"TopNodes", "10"},
          {"SideNodes", "5"},
          {"BottomNodes", "8"}},
         28,
         3,
         "0:28@0"},
        {"WindowFrameParm",
         {{"DisplayAs", "Window Frame"}, {"parm1", "4"}, {"parm2", "3"}, {"parm3", "2"}},
         12,
         3,
         "0:12@0"},
        // An image or a label is one node of its string type: an RGB pixel when the type says so
        // or gives none.
        {"ImageWithoutSizes", {{"DisplayAs", "Image"}, {"StringType", "RGB Nodes"}}, 1, 3, "0:1@0"},
        {"ImageOneNode", {{"DisplayAs", "Image"}, {"parm1", "1"}, {"parm2", "1"}}, 1, 3, "0:1@0"},
        {"ImageSingleColour",
         {{"DisplayAs", "Image"}, {"StringType", "Single Color White"}},
         1,
         1,
         "0:1@0",
         false},
        {"Label", {{"DisplayAs", "Label"}, {"LabelText", "Porch"}}, 1, 3, "0:1@0"},
        {"LabelSingleColour",
         {{"DisplayAs", "Label"}, {"StringType", "Single Color White"}, {"parm2", "5"}},
         1,
         1,
         "0:1@0",
         false},
        // Releases before 2026.04 took any name starting with "Sphere" or "Icicles".
        {"SphereOfAnOlderName",
         {{"DisplayAs", "Sphere 360"}, {"parm1", "2"}, {"parm2", "10"}, {"parm3", "1"}},
         20,
         3,
         "0:10@0 10:10@30"},
        {"IciclesOfAnOlderName",
         {{"DisplayAs", "Icicles Drop"}, {"NumStrings", "2"}, {"NodesPerString", "5"}},
         10,
         3,
         "0:10@0"},
        {"MultiPointOneRunSplitAtStartNodes",
         {{"DisplayAs", "MultiPoint"},
          {"NumPoints", "5"},
          {"MultiStrings", "2"},
          {"MultiNode1", "1"},
          {"MultiNode2", "3"}},
         5,
         3,
         "0:2@0 2:3@6"},
        {"MultiPointDefault", {{"DisplayAs", "MultiPoint"}, {"parm3", "1"}}, 2, 3, "0:2@0"},
        // Segment 1: drops of 1 and 2; segment 2: 1, 2, 1; the pattern runs on across segments.
        {"PolyLineSegments",
         {{"DisplayAs", "Poly Line"},
          {"NumPoints", "3"},
          {"Seg1", "2"},
          {"Seg2", "3"},
          {"DropPattern", "1,2"}},
         7,
         3,
         "0:7@0"},
        {"PolyLineUpwardDrops",
         {{"DisplayAs", "Poly Line"}, {"NumPoints", "2"}, {"Seg1", "3"}, {"DropPattern", "-3,2"}},
         8,
         3,
         "0:8@0"},
        // 11 lights over drops of 3, 4, 3, 4: the last drop is filled, 14.
        {"PolyLineAutoDistributedRoundsUp",
         {{"DisplayAs", "Poly Line"},
          {"NumPoints", "4"},
          {"NodesPerString", "11"},
          {"DropPattern", "3,4"}},
         14,
         3,
         "0:14@0"},
        {"PolyLineAutoPlain",
         {{"DisplayAs", "Poly Line"}, {"NumPoints", "2"}, {"parm2", "25"}, {"parm3", "1"}},
         25,
         3,
         "0:25@0"},
        {"PolyLineOnePointHasNoNodes",
         {{"DisplayAs", "Poly Line"}, {"NumPoints", "1"}, {"NodesPerString", "25"}},
         0,
         3,
         ""},
        {"PolyLineStrings",
         {{"DisplayAs", "Poly Line"},
          {"NumPoints", "2"},
          {"NodesPerString", "25"},
          {"PolyStrings", "2"},
          {"PolyNode1", "1"},
          {"PolyNode2", "11"}},
         25,
         3,
         "0:10@0 10:15@30"},
        {"Dmx",
         {{"DisplayAs", "DmxMovingHeadAdv"},
          {"DmxChannelCount", "16"},
          {"StringType", "RGB Nodes"}},
         16,
         1,
         "0:16@0",
         false},
        {"DmxParm",
         {{"DisplayAs", "DmxGeneral"}, {"parm1", "8"}, {"parm2", "1"}},
         8,
         1,
         "0:8@0",
         false},
        {"DmxServo16Bit",
         {{"DisplayAs", "DmxServo"}, {"DmxChannelCount", "2"}, {"NumServos", "3"}, {"Bits16", "1"}},
         6,
         1,
         "0:6@0",
         false},
        {"DmxServo8Bit",
         {{"DisplayAs", "DmxServo"}, {"DmxChannelCount", "2"}, {"NumServos", "3"}, {"Bits16", "0"}},
         3,
         1,
         "0:3@0",
         false},
        {"DmxServoChannelsWin",
         {{"DisplayAs", "DmxServo3d"}, {"DmxChannelCount", "10"}, {"NumServos", "2"}},
         10,
         1,
         "0:10@0",
         false},
        // Only parm2, as layouts wrote before the types were read: parm2 nodes in one run.
        {"LegacyParm2", {{"DisplayAs", "Tree 360"}, {"parm2", "100"}}, 100, 3, "0:100@0"},
        {"LegacyUnknownType", {{"DisplayAs", "Whatever"}, {"parm2", "7"}}, 7, 3, "0:7@0"},
    }),
    [](const auto& info) { return info.param.label; });

struct CustomCase {
  std::string label;
  Attributes attributes;
  // The highest number in the grid, not how many there are: 1,2,,5;6,,9 holds five numbers and
  // gives 9, so missing numbers still count. A number that occurs twice adds nothing.
  std::int64_t nodes;
  // Which of those nodes have a light, as present_of writes it; empty for a grid without numbers.
  std::string present;
};

class CustomNodes : public ::testing::TestWithParam<CustomCase> {};

TEST_P(CustomNodes, AreTheDistinctNumbersOfTheGrid) {
  const CustomCase& c = GetParam();
  // A copy, because the parameter is const and DisplayAs is added here for all cases alike.
  Attributes attributes = c.attributes;
  attributes.emplace_back("DisplayAs", "Custom");
  const NodeLayout n = model_nodes(model(attributes));
  EXPECT_EQ(n.node_count, c.nodes);
  EXPECT_EQ(present_of(n), c.present);
  // Expected of each grid, even the empty one and those in which number 1 does not occur.
  EXPECT_TRUE(n.lowest_start);
}

// In CustomModel a comma parts cells, a semicolon rows and a bar layers, and a blank before a
// number does no harm. CustomModelCompressed has one light per entry, its number first and two or
// three position fields after it: 7,1,0,1 is light 7, while 5,1,1,2,9 has a field too many and is
// skipped. With both attributes present only the compressed one is read, so 2,0,0 gives a count of
// 2 although the plain grid goes up to 8.
INSTANTIATE_TEST_SUITE_P(Grids, CustomNodes,
                         ::testing::ValuesIn(std::vector<CustomCase>{
                             {"PlainWithDuplicate", {{"CustomModel", "1,,2;,3,;4,,1"}}, 4, "0-3"},
                             {"PlainWithHoles", {{"CustomModel", "1,2,,5;6,,9"}}, 9, "0-1 4-5 8-8"},
                             {"PlainLayers", {{"CustomModel", "1, 2|3,4"}}, 4, "0-3"},
                             {"ZeroAndNegativeAreNoLight", {{"CustomModel", "0,-2,3"}}, 3, "2-2"},
                             // A five-field entry is no node; 0 is no light.
                             {"Compressed",
                              {{"CustomModelCompressed", "3,0,0;1,0,1;7,1,0,1;5,1,1,2,9;0,2,2"}},
                              7,
                              "0-0 2-2 6-6"},
                             {"CompressedWinsOverPlain",
                              {{"CustomModel", "1,2,3,4,5,6,7,8"},
                               {"CustomModelCompressed", "2,0,0"}},
                              2,
                              "1-1"},
                             {"Empty", {{"CustomModel", ",;,"}}, 0, ""},
                         }),
                         [](const auto& info) { return info.param.label; });

// All cases share one Single Line model of 2 strings with 10 nodes each, so a difference in the
// result comes from StringType and its colours alone.
struct StringTypeCase {
  std::string label;
  Attributes extra;  // StringType and its colours
  std::int64_t channels_per_node;
  // Shows whether the type keeps its nodes apart: RGBW Nodes gives 10 nodes of 4 channels, so the
  // second string starts at 40; Single Color Red turns a whole string into one node, so the second
  // starts at 1.
  std::string strings;  // of 2 strings of 10 nodes
  // Three channels alone do not make this true: 3 Channel RGB has them too, but its whole string
  // is a single node.
  bool rgb;
  std::string order = "";  // the stored colour order of an RGB pixel node, when not RGB
};

class NodesByStringType : public ::testing::TestWithParam<StringTypeCase> {};

TEST_P(NodesByStringType, SetChannelsPerNodeAndNodesPerString) {
  const StringTypeCase& c = GetParam();
  Attributes attributes = {
      {"DisplayAs", "Single Line"}, {"NumStrings", "2"}, {"NodesPerString", "10"}};
  // No case repeats one of the shared attributes, so the result does not hang on which of two
  // duplicates would win.
  attributes.insert(attributes.end(), c.extra.begin(), c.extra.end());
  const NodeLayout n = model_nodes(model(attributes));
  EXPECT_EQ(n.channels_per_node, c.channels_per_node);
  EXPECT_EQ(strings_of(n), c.strings);
  EXPECT_EQ(n.rgb_pixels, c.rgb);
  // A kind is given exactly when the nodes are not RGB pixels; its text is printed on a mismatch.
  EXPECT_EQ(n.kind.empty(), c.rgb) << n.kind;
  // Empty for RGB Nodes, for a missing StringType and for all types that are not RGB pixels, the
  // four-channel ones included; GRB Nodes gives GRB.
  EXPECT_EQ(n.node_order, c.order);
}

// A superstring has one channel per colour listed, so three colours put the second string at 3,
// and with none listed it still has one channel. Node Single Color keeps ten nodes a string where
// Single Color Red has one, which moves the second string from 1 to 10. The colour orders other
// than RGB change node_order but neither the channel count nor the offsets.
INSTANTIATE_TEST_SUITE_P(
    Types, NodesByStringType,
    ::testing::ValuesIn(std::vector<StringTypeCase>{
        {"Default", {}, 3, "0:10@0 10:10@30", true},
        {"RGB", {{"StringType", "RGB Nodes"}}, 3, "0:10@0 10:10@30", true},
        {"GRB", {{"StringType", "GRB Nodes"}}, 3, "0:10@0 10:10@30", true, "GRB"},
        {"BRG", {{"StringType", "BRG Nodes"}}, 3, "0:10@0 10:10@30", true, "BRG"},
        {"BGR", {{"StringType", "BGR Nodes"}}, 3, "0:10@0 10:10@30", true, "BGR"},
        {"RBG", {{"StringType", "RBG Nodes"}}, 3, "0:10@0 10:10@30", true, "RBG"},
        {"GBR", {{"StringType", "GBR Nodes"}}, 3, "0:10@0 10:10@30", true, "GBR"},
        {"RGBW", {{"StringType", "RGBW Nodes"}}, 4, "0:10@0 10:10@40", false},
        {"WRGB", {{"StringType", "WRGB Nodes"}}, 4, "0:10@0 10:10@40", false},
        {"GRBW", {{"StringType", "GRBW Nodes"}}, 4, "0:10@0 10:10@40", false},
        {"RGBWW", {{"StringType", "RGBWW Nodes"}}, 5, "0:10@0 10:10@50", false},
        {"NodeSingleColor", {{"StringType", "Node Single Color"}}, 1, "0:10@0 10:10@10", false},
        {"SingleColorRed", {{"StringType", "Single Color Red"}}, 1, "0:1@0 1:1@1", false},
        {"SingleColorIntensity",
         {{"StringType", "Single Color Intensity"}},
         1,
         "0:1@0 1:1@1",
         false},
        {"Strobes", {{"StringType", "Strobes"}}, 1, "0:1@0 1:1@1", false},
        {"Strobes3fps", {{"StringType", "Strobes White 3fps"}}, 1, "0:1@0 1:1@1", false},
        {"ThreeChannelRGB", {{"StringType", "3 Channel RGB"}}, 3, "0:1@0 1:1@3", false},
        {"FourChannelRGBW", {{"StringType", "4 Channel RGBW"}}, 4, "0:1@0 1:1@4", false},
        {"FourChannelWRGB", {{"StringType", "4 Channel WRGB"}}, 4, "0:1@0 1:1@4", false},
        {"SuperstringThreeColours",
         {{"StringType", "Superstring"},
          {"SuperStringColour0", "#FF0000"},
          {"SuperStringColour1", "#00FF00"},
          {"SuperStringColour2", "#0000FF"}},
         3,
         "0:1@0 1:1@3",
         false},
        {"SuperstringNoColour", {{"StringType", "Superstring"}}, 1, "0:1@0 1:1@1", false},
    }),
    [](const auto& info) { return info.param.label; });

TEST(ModelNodes, GroupsLabelsAndUnknownTypes) {
  // A group takes no channels of its own, so its parm2 must not be read as five nodes.
  EXPECT_TRUE(model_nodes(model({{"DisplayAs", "ModelGroup"}, {"parm2", "5"}})).occupies_nothing);
  // The parm1 matters: with parm2 alone an unknown type is read as one run, as LegacyUnknownType
  // expects, so dropping it here would test something else.
  EXPECT_FALSE(model_nodes(model({{"DisplayAs", "Spiral"}, {"parm1", "2"}, {"parm2", "5"}}))
                   .problem.empty());
  // Without DisplayAs the same two parms are a problem as well, just as for an unknown type.
  EXPECT_FALSE(model_nodes(model({{"parm1", "2"}, {"parm2", "5"}})).problem.empty());
  // A known type may leave out its node count: the default steps in, 50 a string as in
  // SingleLineDefaults, and no problem is reported.
  EXPECT_TRUE(model_nodes(model({{"DisplayAs", "Single Line"}, {"parm1", "2"}})).problem.empty());
}

}  // namespace
}  // namespace fseq2ws2
