// Reading and placing a large xLights layout: about 5 MB made of a real show's models, with that
// show's networks file, against reading the same bytes from disk in this run.
//
//   layout_parse_bench [--megabytes N] [--tiny]   (--tiny: 0.25 MB, a part of the show's models, to
//   see that the bench still runs; its figures mean nothing)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_util.h"
#include "fseq2ws2/base/files.h"
#include "fseq2ws2/formats/fseq_reader.h"
#include "fseq2ws2/layout/placement.h"
#include "fseq2ws2/layout/strip.h"
#include "fseq2ws2/layout/xlights_models.h"
#include "pixel_map.h"

using namespace fseq2ws2;

namespace {

// The models of a real show (tests/data/real/wizlights-2025: 428 models on 16 controllers,
// 1.6 MB) copied until the file is as large as wanted; each copy renames its models and the
// references between them, so every copy places like the original and references stay in the
// order the show has them.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string real_file(const std::string& name) {
  const Bytes b = read_whole_file(std::string(FSEQ2WS2_BENCH_SOURCE_DIR) +
                                  "/../tests/data/real/wizlights-2025/" + name);
  return std::string(b.begin(), b.end());
}

std::string layout_text(std::size_t bytes, int& copies) {
  const std::string original = real_file("xlights_rgbeffects.xml");
  const std::size_t open = original.find("<models");
  const std::size_t body = original.find('>', open) + 1;
  const std::size_t close = original.find("</models>", body);
  const std::string models = original.substr(body, close - body);
  std::string xml = original.substr(0, body);
  const std::string tail = original.substr(close);
  copies = 0;
  while (xml.size() + tail.size() < bytes) {
    std::string copy = models;
    if (copies > 0) {
      const std::string tag = "c" + std::to_string(copies) + " ";
      copy = replace_all(copy, "name=\"", "name=\"" + tag);
      copy = replace_all(copy, "StartChannel=\"&gt;", "StartChannel=\"&gt;" + tag);
      copy = replace_all(copy, "StartChannel=\"@", "StartChannel=\"@" + tag);
    }
    // The last copy is cut before a model element, so the file ends at the size wanted.
    const std::size_t room = bytes - xml.size() - tail.size();
    if (copy.size() > room) copy.resize(std::min(copy.size(), copy.find("<model ", room)));
    xml += copy;
    ++copies;
  }
  return xml + tail;
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = 5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--megabytes") && i + 1 < argc) megabytes = std::stod(argv[++i]);
    if (!std::strcmp(argv[i], "--tiny")) megabytes = 0.25;
  }
  int copies = 0;
  const std::string xml = layout_text(static_cast<std::size_t>(megabytes * (1 << 20)), copies);
  const std::string path = bench::bench_dir() + "/xlights_rgbeffects.xml";
  bench::write_bytes(path, reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
  const std::string networks = real_file("xlights_networks.xml");
  bench::write_bytes(bench::bench_dir() + "/xlights_networks.xml",
                     reinterpret_cast<const std::uint8_t*>(networks.data()), networks.size());

  // Paired runs, alternating, so that both sides see the same machine; medians reported.
  constexpr int kRuns = 9;
  std::vector<double> read, place;
  std::size_t placed = 0, models = 0;
  for (int r = 0; r < kRuns; ++r) {
    read.push_back(bench::time_once([&] { (void)read_whole_file(path); }));
    place.push_back(bench::time_once([&] {
      const Placement p = place_models(read_layout_file(path));
      // The strip the layout stage lays from it, wiring and looks included.
      const Strip strip = lay_strip(p, true);
      const PixelMap map = strip_pixel_map(strip, p, 3072);
      if (map.size() != 3072) std::printf("  unexpected map size %zu\n", map.size());
      placed = 0;
      models = p.models.size();
      for (const PlacedModel& m : p.models) placed += m.placed() ? 1 : 0;
    }));
  }
  std::sort(read.begin(), read.end());
  std::sort(place.begin(), place.end());
  const double read_ms = read[kRuns / 2] * 1e3, place_ms = place[kRuns / 2] * 1e3;
  std::printf(
      "layout read and placed: %.1f MB (%d copies of a real show's models), %zu models (%zu "
      "placed), networks file %.1f KB\n",
      xml.size() / 1048576.0, copies, models, placed, networks.size() / 1024.0);
  std::printf("  read the bytes          %8.2f ms (median of %d)\n", read_ms, kRuns);
  std::printf(
      "  read, place, lay strip  %8.2f ms (median of %d)   target <= 100 ms   ratio to read %5.1f "
      "x\n",
      place_ms, kRuns, place_ms / read_ms);
  return 0;
}
