// A layout file and, after a line of five '=', the networks file beside it, both arbitrary bytes.
// A load either fails as a whole with the XML prefix, or places every model with the placement's
// promises: intervals of whole nodes with saturated ends, first and last channels that bound
// them, the LED records a subset of the occupied ones, and occupied records sorted by start.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/layout/placement.h"
#include "fseq2ws2/layout/xlights_models.h"
#include "fuzz_support.h"

namespace {
std::int64_t saturated_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::int64_t>::max() : r;
}
std::int64_t saturated_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::int64_t>::max() : r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fseq2ws2;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find("\n=====\n");
  const std::string_view layout = input.substr(0, split);
  fuzz::clear_scratch();
  const auto path = fuzz::scratch_dir() / "xlights_rgbeffects.xml";
  fuzz::write_bytes(path, {data, layout.size()});
  if (split != std::string_view::npos) {
    const std::string_view networks = input.substr(split + 7);
    fuzz::write_bytes(fuzz::scratch_dir() / networks_file_name,
                      {reinterpret_cast<const std::uint8_t*>(networks.data()), networks.size()});
  }
  Placement placement;
  try {
    placement = place_models(read_layout_file(path.string()));
  } catch (const Error& e) {
    FUZZ_CHECK(std::string(e.what()).starts_with("Ошибка парсинга XML: "));
    return 0;
  }
  std::size_t pixel_intervals = 0;
  for (const PlacedModel& m : placement.models) {
    FUZZ_CHECK(m.placed() == m.skipped.empty());
    if (!m.placed()) continue;
    FUZZ_CHECK(m.channels_per_node >= 1);
    std::int64_t nodes = 0;
    for (const ModelRecord& r : m.intervals) {
      FUZZ_CHECK(r.start_channel >= 1);
      FUZZ_CHECK(r.pixel_count >= 1);
      FUZZ_CHECK(r.channel_count == saturated_mul(r.pixel_count, m.channels_per_node));
      FUZZ_CHECK(r.end_channel == saturated_add(r.start_channel, r.channel_count - 1));
      FUZZ_CHECK(m.first_channel <= r.start_channel && r.end_channel <= m.last_channel);
      nodes = saturated_add(nodes, r.pixel_count);
    }
    FUZZ_CHECK(nodes == m.nodes);
    if (m.rgb_pixels) {
      FUZZ_CHECK(m.channels_per_node == 3);
      pixel_intervals += m.intervals.size();
    }
  }
  FUZZ_CHECK(placement.pixel_records().size() == pixel_intervals);
  const std::vector<ModelRecord> occupied = placement.occupied_records();
  FUZZ_CHECK(std::is_sorted(occupied.begin(), occupied.end(),
                            [](const ModelRecord& a, const ModelRecord& b) {
                              return a.start_channel < b.start_channel;
                            }));
  // The records the pixel map is built from, as the stage takes them.
  const std::vector<ModelRecord> legacy = parse_xlights_models(path.string());
  FUZZ_CHECK(legacy.size() == pixel_intervals);
  return 0;
}
