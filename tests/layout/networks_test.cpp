// xlights_networks.xml: controllers and outputs back to back from channel 1, universes, the old
// flat list of outputs, and the lookups placement makes through them.
#include "fseq2ws2/layout/networks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "fseq2ws2/base/error.h"
#include "layout_fixture.h"

namespace fseq2ws2 {
namespace {

// Porch: universes 1..3 (the second written too large for a universe); Tree: DDP, its id in
// BaudRate as xLights keeps it; Garage: inactive and disabled yet still in the channel space;
// FPP: player only, no outputs; Lights: KINET.
constexpr char kControllers[] = R"(<Networks computer="show">
  <Controller Id="1" Name="Porch" Type="Ethernet" IP="10.0.0.5" Protocol="E131">
    <network NetworkType="E131" ComPort="10.0.0.5" BaudRate="1" MaxChannels="510"/>
    <network NetworkType="E131" ComPort="10.0.0.5" BaudRate="2" MaxChannels="600"/>
    <network NetworkType="E131" ComPort="10.0.0.5" BaudRate="3" MaxChannels="510"/>
  </Controller>
  <Controller Id="2" Name="Tree" Type="Ethernet" IP="10.0.0.6" Protocol="DDP">
    <network NetworkType="DDP" ComPort="10.0.0.6" BaudRate="2" MaxChannels="1500"/>
  </Controller>
  <Controller Id="3" Name="Garage" Type="Ethernet" IP="10.0.0.7" Protocol="E131" ActiveState="Inactive">
    <network NetworkType="E131" ComPort="10.0.0.7" BaudRate="2" MaxChannels="512" Enabled="No"/>
  </Controller>
  <Controller Id="4" Name="FPP" Type="Ethernet" IP="10.0.0.8" Protocol="Player Only"/>
  <Controller Id="5" Name="Lights" Type="Ethernet" IP="10.0.0.9" Protocol="KINET">
    <network NetworkType="KINET" ComPort="10.0.0.9" BaudRate="1" MaxChannels="600"/>
  </Controller>
  <e131sync universe="0"/>
</Networks>)";

// Up to 2020.04: one element per output; Yard stands for universes 10, 11 and 12.
constexpr char kFlat[] = R"(<Networks>
  <network NetworkType="E131" ComPort="MULTICAST" BaudRate="10" MaxChannels="510" NumUniverses="3" Description="Yard"/>
  <network NetworkType="DMX" ComPort="COM3" BaudRate="250000" MaxChannels="100" Description="Dmx"/>
  <network NetworkType="E131" ComPort="192.168.1.50" BaudRate="20" MaxChannels="512" Enabled="No" Description="Roof"/>
</Networks>)";

// The folder object lives only for this call, so the file is read before it goes, and the returned
// Networks must not depend on it.
Networks read(const std::string& xml) {
  testing::ShowFolder folder;
  return read_networks_file(folder.write_networks(xml));
}

// One expected controller, with a 1-based first channel. A controller that holds no channels is
// written as start 0 and count 0, as FPP is.
struct ControllerRow {
  std::string name;
  bool player_only;
  std::int64_t start, count;
};

// Compares by position, so the order of the controllers counts too. The size is an ASSERT because
// the loop indexes n.controllers by the rows' indices and would run past a shorter list. It leaves
// only this helper: the checks the caller makes afterwards still run.
void expect_controllers(const Networks& n, const std::vector<ControllerRow>& rows) {
  ASSERT_EQ(n.controllers.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(n.controllers[i].name, rows[i].name);
    EXPECT_EQ(n.controllers[i].player_only, rows[i].player_only);
    EXPECT_EQ(n.controllers[i].start_channel, rows[i].start);
    EXPECT_EQ(n.controllers[i].channel_count, rows[i].count);
  }
}

// Porch takes 510 + 512 + 510 = 1532 channels, so Tree starts at 1533, Garage at 1533 + 1500 =
// 3033 and Lights at 3033 + 512 = 3545. The cut to 512 applies to the E131 and KINET outputs
// written as 600, while Tree's single DDP output keeps its 1500.
TEST(Networks, ControllersLieBackToBackWithUniversesCutTo512) {
  const Networks n = read(kControllers);
  expect_controllers(n, {{"Porch", false, 1, 510 + 512 + 510},
                         {"Tree", false, 1533, 1500},
                         {"Garage", false, 3033, 512},
                         {"FPP", true, 0, 0},
                         {"Lights", false, 3545, 512}});
  // One start for each network element, not for each controller: Porch gives 1, 511 and 1023, and
  // FPP, which has no elements, gives none.
  EXPECT_EQ(n.network_starts, (std::vector<std::int64_t>{1, 511, 1023, 1533, 3033, 3545}));
  // ASSERT guards the indexing below. Porch's outputs are 0 to 2, so Tree's is number 3.
  ASSERT_EQ(n.outputs.size(), 6u);
  EXPECT_EQ(n.outputs[1].channel_count, 512);
  EXPECT_EQ(n.outputs[3].ip, "10.0.0.6");
  EXPECT_EQ(n.outputs[3].universe, 2);
}

// Each element becomes a controller of its own. Yard takes 3 * 510 = 1530 channels, so Dmx starts
// at 1531 and Roof at 1631. Roof is disabled and is still counted.
TEST(Networks, OldFlatListGivesEachOutputAndEachOfItsUniverses) {
  const Networks n = read(kFlat);
  expect_controllers(
      n, {{"Yard", false, 1, 1530}, {"Dmx", false, 1531, 100}, {"Roof", false, 1631, 512}});
  // Yard has one entry here but three outputs below, one for each universe: 3 entries against 3 +
  // 1 + 1 = 5 outputs.
  EXPECT_EQ(n.network_starts, (std::vector<std::int64_t>{1, 1531, 1631}));
  ASSERT_EQ(n.outputs.size(), 5u);
  EXPECT_EQ(n.outputs[2].universe, 12);
  // The third universe of Yard: 1 + 2 * 510 = 1021.
  EXPECT_EQ(n.outputs[2].start_channel, 1021);
}

TEST(Networks, OldFlatListNamesOutputsAsXlightsConvertsThem) {
  // No description: "Unnamed"; a name met before gets the first free "_N".
  const Networks n = read(R"(<Networks>
  <network NetworkType="NULL" MaxChannels="20" Description=""/>
  <network NetworkType="NULL" MaxChannels="10"/>
  <network NetworkType="DMX" ComPort="COM3" MaxChannels="5" Description="Yard"/>
  <network NetworkType="DMX" ComPort="COM4" MaxChannels="5" Description="Unnamed_2"/>
  <network NetworkType="DMX" ComPort="COM5" MaxChannels="5" Description="Yard"/>
  <network NetworkType="NULL" MaxChannels="1"/>
</Networks>)");
  // An empty description and an absent one count alike. The last output has to pass over "_1",
  // given to the second one, and "_2", which the fourth carries as its own description, and so
  // ends as "Unnamed_3".
  expect_controllers(n, {{"Unnamed", false, 1, 20},
                         {"Unnamed_1", false, 21, 10},
                         {"Yard", false, 31, 5},
                         {"Unnamed_2", false, 36, 5},
                         {"Yard_1", false, 41, 5},
                         {"Unnamed_3", false, 46, 1}});
}

// `file` points at the XML text itself, not at a path. An empty `ip` accepts an output at any
// address, `number` counts from 1 inside the universe, and `channel` is empty when no output
// matches.
struct UniverseCase {
  const char* file;
  std::string ip;
  std::int64_t universe, number;
  std::optional<std::int64_t> channel;
};

class UniverseLookup : public ::testing::TestWithParam<UniverseCase> {};

// The result is the start of the matched output plus number - 1: universe 2 without an address is
// Porch's second output at 511, so its channel 5 is 511 + 4 = 515.
TEST_P(UniverseLookup, TakesTheFirstOutputWithThatUniverse) {
  const UniverseCase& c = GetParam();
  EXPECT_EQ(read(c.file).universe_channel(c.ip, c.universe, c.number), c.channel);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UniverseLookup,
    ::testing::ValuesIn(std::vector<UniverseCase>{
        {kControllers, "", 1, 1, 1},
        {kControllers, "", 2, 5, 515},     // Porch's universe 2 comes before Tree and Garage
        {kControllers, "", 3, 600, 1622},  // past the universe's end: no check, as in xLights
        {kControllers, "10.0.0.6", 2, 5, 1537},
        {kControllers, "10.0.0.7", 2, 1, 3033},
        {kControllers, "10.0.0.9", 1, 2, 3546},
        {kControllers, "10.0.0.5", 4, 1, std::nullopt},
        {kControllers, "10.0.0.6", 1, 1, std::nullopt},
        {kControllers, "", 9, 1, std::nullopt},
        {kFlat, "", 11, 1, 511},
        {kFlat, "MULTICAST", 12, 5, 1025},
        {kFlat, "192.168.1.50", 20, 1, 1631},
        {kFlat, "MULTICAST", 20, 1, std::nullopt},
    }),
    [](const auto& info) {
      const UniverseCase& c = info.param;
      // Compares addresses, not text, which works because the cases store kFlat and kControllers
      // themselves. Test names may hold only letters, digits and underscores, so the address goes
      // through case_name.
      return fmt::format("{}_{}_Universe{}_Channel{}", c.file == kFlat ? "Flat" : "Controllers",
                         c.ip.empty() ? "AnyAddress" : testing::case_name(c.ip), c.universe,
                         c.number);
    });

// Takes both edges of the ranges: Porch ends at 1532 and Lights at 3545 + 512 - 1 = 4056. Channel
// 0 must give nothing even though FPP is listed with start 0, since FPP has no channels.
TEST(Networks, ControllerAtAndByName) {
  const Networks n = read(kControllers);
  const std::vector<std::pair<std::int64_t, const char*>> at = {
      {0, nullptr},     {1, "Porch"},     {1532, "Porch"},  {1533, "Tree"}, {3032, "Tree"},
      {3033, "Garage"}, {3545, "Lights"}, {4056, "Lights"}, {4057, nullptr}};
  for (const auto& [channel, name] : at) {
    SCOPED_TRACE(channel);
    const NetworkController* c = n.controller_at(channel);
    if (name == nullptr) {
      EXPECT_EQ(c, nullptr);
    } else {
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->name, name);
    }
  }
  ASSERT_NE(n.find_controller("Tree"), nullptr);
  EXPECT_EQ(n.find_controller("Tree")->start_channel, 1533);
  // Names are matched with their case: "tree" is not "Tree".
  EXPECT_EQ(n.find_controller("tree"), nullptr);
  EXPECT_EQ(n.find_controller("Nope"), nullptr);
}

// Uses the folder directly instead of read() because the second check needs the path, to derive
// from it the name of a file that was not written. The first file exists, but its Controller
// element is not closed. Both must end in the project's own Error.
TEST(Networks, MalformedOrMissingFileThrows) {
  testing::ShowFolder folder;
  const std::string path = folder.write_networks(
      "<Networks><Controller Name=\"A\"><network MaxChannels=\"5\"></Networks>");
  EXPECT_THROW(read_networks_file(path), Error);
  EXPECT_THROW(read_networks_file(path + ".absent"), Error);
}

}  // namespace
}  // namespace fseq2ws2
