// Placement on layouts of real shows against the figures worked out by hand from xLights' own
// semantics (tests/data/real/*/expected.tsv).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fseq2ws2/layout/placement.h"
#include "fseq2ws2/layout/xlights_models.h"

namespace fseq2ws2 {
namespace {

// One row of the table, kept as text because the test turns the placement's numbers into text to
// compare them. `status` is "placed", "not_pixels" or begins with "skipped".
struct Expected {
  std::string name, first, last, nodes, channels_per_node, controller, status;
};

// A file that cannot be opened gives no rows and no error here; the test catches that by demanding
// at least one row.
std::vector<Expected> read_expected(const std::filesystem::path& tsv) {
  std::vector<Expected> rows;
  std::ifstream in(tsv);
  std::string line;
  while (std::getline(in, line)) {
    // Model names may begin with '#'; comment lines begin with "# ".
    if (line.empty() || line.rfind("# ", 0) == 0) continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) f.push_back(field);
    // Splitting drops an empty last field, so a row ending in a tab comes out short. Padding to 7
    // keeps the indexing below in range.
    f.resize(7);
    rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
  }
  return rows;
}

// Returns the first model of that name. The pointer leads into `p`, which must outlive it.
const PlacedModel* find(const Placement& p, const std::string& name) {
  for (const PlacedModel& m : p.models)
    if (m.name == name) return &m;
  return nullptr;
}

class RealLayout : public ::testing::TestWithParam<std::string> {};

TEST_P(RealLayout, PlacesModelsAsXlightsDoes) {
  const std::filesystem::path dir = std::filesystem::path(FSEQ2WS2_DATA_DIR) / "real" / GetParam();
  const std::vector<Expected> rows = read_expected(dir / "expected.tsv");
  // Without rows the loop would check nothing and the test would pass.
  ASSERT_FALSE(rows.empty());
  const Placement p = place_models(read_layout_file((dir / "xlights_rgbeffects.xml").string()));
  for (const Expected& e : rows) {
    SCOPED_TRACE(e.name);
    const PlacedModel* m = find(p, e.name);
    ASSERT_NE(m, nullptr);
    // Only the beginning is compared, so the status may go on with a reason. The other columns of
    // such a row are not checked.
    if (e.status.rfind("skipped", 0) == 0) {
      EXPECT_FALSE(m->placed()) << m->first_channel;
      continue;
    }
    ASSERT_TRUE(m->placed()) << m->skipped;
    EXPECT_EQ(std::to_string(m->first_channel), e.first);
    EXPECT_EQ(std::to_string(m->last_channel), e.last);
    EXPECT_EQ(std::to_string(m->nodes), e.nodes);
    EXPECT_EQ(std::to_string(m->channels_per_node), e.channels_per_node);
    EXPECT_EQ(m->controller, e.controller);
    // A placed model must also agree on whether its nodes are RGB pixels.
    EXPECT_EQ(m->rgb_pixels ? "placed" : "not_pixels", e.status);
  }
}

// Each value is the name of a folder under "real".
INSTANTIATE_TEST_SUITE_P(Shows, RealLayout,
                         ::testing::Values("atlas-2024", "computergeek1507-2026", "cp16net-2016",
                                           "derwin12-2026", "ferriswheel", "ghormann-2025",
                                           "google-kir-2025", "moulderutes-2021",
                                           "moulderutes-2021-06", "nkaminski-2017",
                                           "nkaminski-2018", "nkaminski-2023", "pgrandin-2020",
                                           "wizlights-2025"),
                         [](const auto& info) {
                           std::string n = info.param;
                           // Test names may not contain hyphens: "atlas-2024" becomes
                           // "atlas_2024".
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace fseq2ws2
