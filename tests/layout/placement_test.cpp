// Placing the models of a layout in the channel space as xLights does: every StartChannel form,
// chains in any document order, per-string starts and holes giving several intervals, and the
// records the pixel map and the dead-zone check take.
#include "fseq2ws2/layout/placement.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "layout_fixture.h"

namespace fseq2ws2 {
namespace {

using testing::find_model;
using testing::ShowFolder;

// Porch: universe 1 on 1..510, universe 2 on 511..1020; Tree: DDP (id 2) on 1021..4020; FPP: player
// only, no channels.
constexpr char kNetworks[] = R"(<Networks>
  <Controller Id="1" Name="Porch" Type="Ethernet" IP="10.0.0.5" Protocol="E131">
    <network NetworkType="E131" ComPort="10.0.0.5" BaudRate="1" MaxChannels="510"/>
    <network NetworkType="E131" ComPort="10.0.0.5" BaudRate="2" MaxChannels="510"/>
  </Controller>
  <Controller Id="2" Name="Tree" Type="Ethernet" IP="10.0.0.6" Protocol="DDP">
    <network NetworkType="DDP" ComPort="10.0.0.6" BaudRate="2" MaxChannels="3000"/>
  </Controller>
  <Controller Id="3" Name="FPP" Type="Ethernet" IP="10.0.0.9" Protocol="Player Only"/>
</Networks>)";

// A single line of `nodes` RGB pixels.
std::string line(const std::string& name, const std::string& start, int nodes = 10,
                 const std::string& extra = "") {
  // The values go into the XML unescaped, so callers write "&lt;" for a leading "<" themselves,
  // and `extra` is taken as ready-made attributes. An RGB node takes 3 channels: the default 10
  // nodes take 30, so a model starting at 100 ends at 129.
  return fmt::format(
      R"(<model name="{}" DisplayAs="Single Line" StringType="RGB Nodes" NumStrings="1" NodesPerString="{}" StartChannel="{}" {}/>)",
      name, nodes, start, extra);
}

// One StartChannel text and where it must lead. `first` decides which half of the test runs, and
// with it the meaning of `controller`.
struct StartCase {
  std::string start;
  bool networks;
  std::int64_t first = 0, last = 0;  // 0: not placed
  std::string controller;            // when placed; else a part of the reason
  // Looked at only for models that are not placed. It is expected for a plain start below 1, such
  // as "0" or "-5", and not for a reference that cannot be resolved.
  bool quiet = false;
};

class StartChannelPlacement : public ::testing::TestWithParam<StartCase> {};

// The suffix is needed because texts such as "100" and "1:50" occur both with and without
// networks, and test names within a suite must differ.
std::string start_name(const ::testing::TestParamInfo<StartCase>& info) {
  return testing::case_name(info.param.start) + (info.param.networks ? "" : "_WithoutNetworks");
}

// Places a single 10-node model named "M". An unplaced model must still be in the list and carry a
// reason, which is why finding it is asserted before the two outcomes part.
TEST_P(StartChannelPlacement, ResolvesEveryForm) {
  const StartCase& c = GetParam();
  ShowFolder show;
  const Placement p = show.place(line("M", c.start), c.networks ? kNetworks : "");
  const PlacedModel* m = find_model(p, "M");
  ASSERT_NE(m, nullptr);
  if (c.first == 0) {
    EXPECT_FALSE(m->placed()) << m->first_channel;
    // An empty `controller` is found in any string, so for the quiet cases this line demands no
    // particular wording.
    EXPECT_NE(m->skipped.find(c.controller), std::string::npos) << m->skipped;
    EXPECT_EQ(m->quiet, c.quiet);
    // The checks below hold for placed models only.
    return;
  }
  ASSERT_TRUE(m->placed()) << m->skipped;
  EXPECT_EQ(m->first_channel, c.first);
  EXPECT_EQ(m->last_channel, c.last);
  EXPECT_EQ(m->controller, c.controller);
  EXPECT_EQ(m->nodes, 10);
}

// "!Name:n" counts from the controller's start: "!Tree:301" is 1021 + 300 = 1321. "#u:n" and
// "#ip:u:n" count from a universe's start: "#2:5" is 511 + 4 = 515. "k:n" counts from the k-th
// network element: "2:10" is 511 + 9 = 520 and "3:1" is Tree's 1021, while "4:1" fails because FPP
// has no element. "5000" lies past the last channel, 4020, and is placed without a controller.
// Without networks "1:50" still resolves, as the first element starts at 1 anyway, but "2:10"
// needs the size of the first.
INSTANTIATE_TEST_SUITE_P(Forms, StartChannelPlacement,
                         ::testing::ValuesIn(std::vector<StartCase>{
                             {"100", true, 100, 129, "Porch"},
                             {"5000", true, 5000, 5029, ""},
                             {"!Tree:1", true, 1021, 1050, "Tree"},
                             {"!Tree:301", true, 1321, 1350, "Tree"},
                             {"!Porch:600", true, 600, 629, "Porch"},
                             {"#2:5", true, 515, 544,
                              "Porch"},  // Porch's universe 2 comes before Tree's id 2
                             {"#10.0.0.6:2:1", true, 1021, 1050, "Tree"},
                             {"#10.0.0.5:2:1", true, 511, 540, "Porch"},
                             {"2:10", true, 520, 549, "Porch"},
                             {"3:1", true, 1021, 1050, "Tree"},
                             {"1:50", true, 50, 79, "Porch"},
                             {"1:50", false, 50, 79, ""},
                             {"100", false, 100, 129, ""},
                             {"#10.0.0.5:3:1", true, 0, 0, "10.0.0.5"},
                             {"#7:1", true, 0, 0, "7"},
                             {"!Nope:1", true, 0, 0, "Nope"},
                             {"!FPP:1", true, 0, 0, "FPP"},
                             {"4:1", true, 0, 0, "4"},
                             {"!Porch:0", true, 0, 0, "0"},
                             {"0", true, 0, 0, "", true},
                             {"-5", false, 0, 0, "", true},
                             {"!Tree:1", false, 0, 0, "xlights_networks.xml"},
                             {"#2:5", false, 0, 0, "xlights_networks.xml"},
                             {"#10.0.0.6:2:1", false, 0, 0, "xlights_networks.xml"},
                             {"2:10", false, 0, 0, "xlights_networks.xml"},
                         }),
                         start_name);

// Both ">" and "<" count from the channel after the other model's last, "@" from its first. A ends
// at 1050, so E at "<A:11" starts at 1061; B starts at 1051, so D at "@B:4" starts at 1054. C and
// D come before B in the document, and B before A, so one pass in document order cannot resolve
// them.
TEST(Placement, ChainsResolveInAnyDocumentOrder) {
  ShowFolder show;
  // X and Y chain on each other, Z hangs on that loop, S chains on itself, and M names a model
  // that does not exist. All of these must come out unplaced instead of being followed for ever.
  const Placement p = show.place(
      line("C", ">B:1") + line("D", "@B:4", 5) + line("E", "&lt;A:11", 2) + line("B", ">A:1", 20) +
          line("A", "!Tree:1") + line("X", ">Y:1", 1) + line("Y", ">X:1", 1) +
          line("Z", "@X:1", 1) + line("M", ">Ghost:1", 1) + line("S", ">S:1", 1) +
          line("L1", ">Loose:1") + line("L3", "@Loose:1") + line("L4", ">L1:1") +
          line("Loose", "200", 10, R"(Controller="No Controller")") +
          line("LooseAfter", "&lt;Loose:1") + line(" Padded ", "600", 2) +
          line("AfterPadded", "&gt; Padded :1", 1),
      kNetworks);
  // For a model that is not placed, `controller` holds a part of the expected reason, and empty
  // accepts any.
  struct Row {
    std::string name;
    std::int64_t first, last;  // 0: not placed
    std::string controller;
  };
  // Loose is set to no controller. A ">" reference to it is refused, while "<" and "@" still
  // resolve to 230 and 200. L4 fails in turn because L1 is not placed, and its reason names L1,
  // the direct link, not Loose at the root.
  for (const Row& r : std::vector<Row>{{"A", 1021, 1050, "Tree"},
                                       {"B", 1051, 1110, "Tree"},
                                       {"C", 1111, 1140, "Tree"},
                                       {"D", 1054, 1068, "Tree"},
                                       {"E", 1061, 1066, "Tree"},
                                       {"X", 0, 0, ""},
                                       {"Y", 0, 0, ""},
                                       {"Z", 0, 0, ""},
                                       {"M", 0, 0, "Ghost"},
                                       {"S", 0, 0, ""},
                                       {"Loose", 200, 229, "Porch"},
                                       {"L1", 0, 0, "Loose"},
                                       {"L3", 200, 229, "Porch"},
                                       {"L4", 0, 0, "L1"},
                                       {"LooseAfter", 230, 259, "Porch"},
                                       // xLights trims names, the model's and the reference's
                                       {" Padded ", 600, 605, "Porch"},
                                       {"AfterPadded", 606, 608, "Porch"}}) {
    SCOPED_TRACE(r.name);
    const PlacedModel* m = find_model(p, r.name);
    ASSERT_NE(m, nullptr);
    if (r.first == 0) {
      EXPECT_FALSE(m->placed());
      // A broken chain is not quiet, unlike a start channel of 0.
      EXPECT_FALSE(m->quiet);
      EXPECT_NE(m->skipped.find(r.controller), std::string::npos) << m->skipped;
      continue;
    }
    ASSERT_TRUE(m->placed()) << m->skipped;
    EXPECT_EQ(m->first_channel, r.first);
    EXPECT_EQ(m->last_channel, r.last);
    EXPECT_EQ(m->controller, r.controller);
  }
}

// A run of nodes on consecutive channels. `pixels` counts nodes, so the channels it spans depend
// on the model's channels per node.
struct Interval {
  std::int64_t start, pixels;
};

// A layout and the runs its model "M" must split into. Other models in the text are there only to
// be referred to.
struct IntervalCase {
  std::string label;
  std::string models;               // the model under test is named "M"
  std::vector<Interval> intervals;  // node order
  // Used to work out the expected channel counts and ends; the model's own figure is not compared
  // directly.
  std::int64_t channels_per_node;
  std::string controller;
};

class Intervals : public ::testing::TestWithParam<IntervalCase> {};

// Derives the expected totals from the intervals, so each case states only starts and node counts.
TEST_P(Intervals, FollowStringStartsAndHoles) {
  const IntervalCase& c = GetParam();
  ShowFolder show;
  const Placement p = show.place(c.models, kNetworks);
  const PlacedModel* m = find_model(p, "M");
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->placed()) << m->skipped;
  std::vector<ModelRecord> expected;
  std::int64_t nodes = 0, first = 0, last = 0;
  for (const Interval& i : c.intervals) {
    const std::int64_t end = i.start + i.pixels * c.channels_per_node - 1;
    // For the interval {1321, 10} at 3 channels a node this gives 30 channels ending at 1321 + 30
    // - 1 = 1350.
    expected.push_back({"M", i.start, i.pixels, i.pixels * c.channels_per_node, end});
    nodes += i.pixels;
    // 0 stands for "none yet", which is free because channels count from 1. The minimum and
    // maximum are needed since intervals follow node order, not channel order: with starts 1321
    // and 1021 the model runs from 1021 to 1350.
    first = first == 0 ? i.start : std::min(first, i.start);
    last = std::max(last, end);
  }
  EXPECT_EQ(m->intervals, expected);
  EXPECT_EQ(m->nodes, nodes);
  EXPECT_EQ(m->first_channel, first);
  EXPECT_EQ(m->last_channel, last);
  EXPECT_EQ(m->controller, c.controller);
}

// Neighbouring runs merge: with String2 missing, the second string starts at 10 + 4 * 3 = 22,
// right after the first, giving one run of 8. Missing custom nodes keep their channels: without 3
// and 4, node 5 lies at 1000 + 4 * 3 = 1012, and without 7 and 8, node 9 lies at 1024. In the
// matrix, 5 nodes over 2 strands leave 2 for each strand; the fifth is not used but still takes
// its channels, so the second string starts at 1 + 5 * 3 = 16 instead of 13.
INSTANTIATE_TEST_SUITE_P(
    Cases, Intervals,
    ::testing::ValuesIn(std::vector<IntervalCase>{
        {"AdvancedStringsInNodeOrder",
         R"(<model name="M" DisplayAs="Single Line" NumStrings="2" NodesPerString="10" StartChannel="!Tree:301" Advanced="1" String1="!Tree:301" String2="!Tree:1"/>)",
         {{1321, 10}, {1021, 10}},
         3,
         "Tree"},
        {"MissingStringFollowsThePrevious",
         R"(<model name="M" DisplayAs="Single Line" NumStrings="3" NodesPerString="4" StartChannel="10" Advanced="1" String1="10" String3="500"/>)",
         {{10, 8}, {500, 4}},
         3,
         "Porch"},
        {"StringsIgnoredWithoutAdvanced",
         R"(<model name="M" DisplayAs="Single Line" NumStrings="2" NodesPerString="4" StartChannel="10" String2="500"/>)",
         {{10, 8}},
         3,
         "Porch"},
        {"FirstStringTakesString1",
         R"(<model name="M" DisplayAs="Single Line" NumStrings="1" NodesPerString="2" StartChannel="10" Advanced="1" String1="40"/>)",
         {{40, 2}},
         3,
         "Porch"},
        {"StringChainsOnALaterModel",
         R"(<model name="M" DisplayAs="Single Line" NumStrings="2" NodesPerString="4" StartChannel="10" Advanced="1" String2=">Base:1"/>)"
         R"(<model name="Base" DisplayAs="Single Line" NumStrings="1" NodesPerString="1" StartChannel="700"/>)",
         {{10, 4}, {703, 4}},
         3,
         "Porch"},
        {"CustomHoles",
         R"(<model name="M" DisplayAs="Custom" StartChannel="1000" CustomModel="1,2,,5;6,,9"/>)",
         {{1000, 2}, {1012, 2}, {1024, 1}},
         3,
         "Porch"},
        {"CustomNodesFromLowestStringStart",
         R"(<model name="M" DisplayAs="Custom" StartChannel="2000" CustomStrings="2" Advanced="1" String1="2000" String2="1500" CustomModel="1,2,3"/>)",
         {{1500, 3}},
         3,
         "Tree"},
        {"IciclesIgnoreLaterStrings",
         R"(<model name="M" DisplayAs="Icicles" NumStrings="2" NodesPerString="5" StartChannel="300" Advanced="1" String1="300" String2="900"/>)",
         {{300, 10}},
         3,
         "Porch"},
        {"MatrixStrandGap",
         R"(<model name="M" DisplayAs="Horiz Matrix" NumStrings="2" NodesPerString="5" StrandsPerString="2" StartChannel="1"/>)",
         {{1, 4}, {16, 4}},
         3,
         "Porch"},
        {"SingleColourArchesOverlap",
         R"(<model name="M" DisplayAs="Arches" NumArches="4" NodesPerArch="3" StringType="Single Color Red" StartChannel="50"/>)",
         {{50, 6}},
         1,
         "Porch"},
    }),
    [](const auto& info) { return info.param.label; });

TEST(Placement, PixelRecordsByModelInNodeOrderOccupiedRecordsByChannel) {
  ShowFolder show;
  // line() always writes "RGB Nodes", so for W the same text is built a second time to find where
  // those 9 characters stand, and they are replaced by "RGBW Nodes". P1 has its first string above
  // its second, which sets node order and channel order apart.
  const Placement p = show.place(
      R"(<model name="P1" DisplayAs="Single Line" NumStrings="2" NodesPerString="5" StartChannel="200" Advanced="1" String1="200" String2="100"/>)" +
      line("P2", "150", 4) +
      line("W", "300", 5, "").replace(line("W", "300", 5, "").find("RGB Nodes"), 9, "RGBW Nodes") +
      R"(<model name="D" DisplayAs="DmxGeneral" DmxChannelCount="8" StartChannel="50"/>)" +
      line("P3", "500", 2));
  // Models in document order, each with its intervals in node order: P1 keeps 200 before 100. W
  // and D are absent.
  EXPECT_EQ(p.pixel_records(), (std::vector<ModelRecord>{{"P1", 200, 5, 15, 214},
                                                         {"P1", 100, 5, 15, 114},
                                                         {"P2", 150, 4, 12, 161},
                                                         {"P3", 500, 2, 6, 505}}));
  // Sorted by first channel across models, so P2 falls between the two strings of P1. W and D are
  // included, since their channels are taken too: W needs 5 * 4 = 20 channels and ends at 319, D
  // has 8 nodes of one channel each.
  EXPECT_EQ(p.occupied_records(), (std::vector<ModelRecord>{{"D", 50, 8, 8, 57},
                                                            {"P1", 100, 5, 15, 114},
                                                            {"P2", 150, 4, 12, 161},
                                                            {"P1", 200, 5, 15, 214},
                                                            {"W", 300, 5, 20, 319},
                                                            {"P3", 500, 2, 6, 505}}));
  // Both are placed all the same; what sets them apart from the models in pixel_records is
  // rgb_pixels.
  for (const char* name : {"W", "D"}) {
    const PlacedModel* m = find_model(p, name);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->placed()) << name;
    EXPECT_FALSE(m->rgb_pixels) << name;
  }
}

// Runs once with no networks file and once with one whose Controller element is left open. Both
// must act alike.
TEST(Placement, MissingOrBrokenNetworksFileSkipsOnlyTheModelsThatNeedIt) {
  for (const std::string networks : {"", "<Networks><Controller Name=\"Tree\">"}) {
    SCOPED_TRACE(networks);
    ShowFolder show;
    // Nothing is written for the empty text, so that the file is absent and not merely empty.
    if (!networks.empty()) show.write_networks(networks);
    const Placement p = place_models(read_layout_file(show.write_layout(
        line("OnTree", "!Tree:1") + line("Plain", "100") + line("Universe", "#1:1"))));
    // read_networks_file throws on such files; here the failure must end as a Placement without
    // networks, so that the other models are still placed.
    EXPECT_FALSE(p.networks.has_value());
    for (const char* name : {"OnTree", "Universe"}) {
      const PlacedModel* m = find_model(p, name);
      ASSERT_NE(m, nullptr);
      EXPECT_FALSE(m->placed()) << name;
      EXPECT_NE(m->skipped.find("xlights_networks.xml"), std::string::npos) << m->skipped;
      EXPECT_FALSE(m->quiet);
    }
    // Plain needs no networks: 10 nodes from 100 end at 100 + 30 - 1 = 129.
    EXPECT_EQ(p.pixel_records(), (std::vector<ModelRecord>{{"Plain", 100, 10, 30, 129}}));
  }
}

// `known` is the expected return value of keep_controller, and `kept` the models still placed
// afterwards, in document order.
struct KeepCase {
  std::string controller;
  bool known;
  std::vector<std::string> kept;
};

class KeepController : public ::testing::TestWithParam<KeepCase> {};

std::string keep_name(const ::testing::TestParamInfo<KeepCase>& info) {
  return testing::case_name(info.param.controller);
}

// A starts at 1 and C at 100, both on Porch, B at 1021 on Tree, and E at 9000 lies past all
// controllers. E is therefore dropped as soon as any known controller is chosen.
TEST_P(KeepController, LeavesOnlyThatControllersModels) {
  const KeepCase& c = GetParam();
  ShowFolder show;
  Placement p = show.place(
      line("A", "!Porch:1") + line("B", "!Tree:1") + line("C", "100") + line("E", "9000"),
      kNetworks);
  // Changes the placement in place, so it has to run before the placed names are collected.
  EXPECT_EQ(p.keep_controller(c.controller), c.known);
  std::vector<std::string> placed;
  for (const PlacedModel& m : p.models)
    if (m.placed()) placed.push_back(m.name);
  EXPECT_EQ(placed, c.kept);
}

// FPP has no channels but is a known controller, so the call succeeds and leaves nothing placed.
// An unknown name, including one that differs only in case, returns false and must leave every
// model as it was.
INSTANTIATE_TEST_SUITE_P(Cases, KeepController,
                         ::testing::ValuesIn(std::vector<KeepCase>{
                             {"Tree", true, {"B"}},
                             {"Porch", true, {"A", "C"}},
                             {"FPP", true, {}},
                             {"Nope", false, {"A", "B", "C", "E"}},
                             {"tree", false, {"A", "B", "C", "E"}},
                         }),
                         keep_name);

// With no networks no controller can be known, so the call returns false and both models keep
// their pixel records.
TEST(Placement, KeepControllerWithoutNetworksFileKeepsEverything) {
  ShowFolder show;
  Placement p = show.place(line("A", "1") + line("B", "100"));
  EXPECT_FALSE(p.keep_controller("Tree"));
  EXPECT_EQ(p.pixel_records().size(), 2u);
}

}  // namespace
}  // namespace fseq2ws2
