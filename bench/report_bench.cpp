// What the report after each WS2 file costs, against the whole console run on the bench show
// (3072 LEDs x 6000 frames, one segment). The run measures each frame as the quantiser's map
// remaps it (RowMeasures), so the report's cost is what the measures add to the remap, plus the
// meters that sum them: timed as the output stage walks, part by part on as many workers as the
// run uses, the remap with and without the measures in turn. Beside it, the meters on their own
// (the path of the first-come palette, which reads the pixels again). Paired: each pair is one
// run of the tool, then the timings; the ratio of each pair is taken on its own, and the medians
// are printed with the cores. Then --preview: the same run with and without it, paired the same
// way, and the picture alone (drawn from the file the run wrote into memory, on the process's
// cores). With --against, each pair of --preview runs is followed by the same pair of another
// build of the console tool (the one before a change, say), so that both are measured under the
// same load.
//
//   report_bench [--frames N] [--pairs N] [--against CLI] [--tiny]   (--tiny: 60 frames, one
//   pair, to see that the bench still runs; its figures mean nothing)
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "fidelity.h"
#include "fseq2ws2/base/palette.h"
#include "fseq2ws2/base/worker_pool.h"
#include "fseq2ws2/formats/ws2_power.h"
#include "fseq2ws2/formats/ws2_preview.h"
#include "fseq2ws2/formats/ws2_reader.h"
#include "fseq2ws2/quantizer/quantizer.h"
#include "fseq_builder.h"
#include "paired_runs.h"
#include "synthetic_show.h"

using namespace fseq2ws2;
using namespace fseq2ws2::bench;

int main(int argc, char** argv) {
  std::uint32_t frames = 6000;
  int pairs = 7;
  std::string against;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--against") && i + 1 < argc) against = argv[++i];
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::stoul(argv[++i]);
    if (!std::strcmp(argv[i], "--pairs") && i + 1 < argc) pairs = std::stoi(argv[++i]);
    if (!std::strcmp(argv[i], "--tiny")) frames = 60, pairs = 1;
  }
  const std::uint32_t leds = 3072;
  const std::string dir = bench_dir();
  const std::string show = dir + "/show.fseq";
  const std::vector<std::uint8_t> pixels = make_show_frames(leds, frames, 1);
  testing::write_fseq(show, leds * 3, frames, pixels);
  const std::string cli = FSEQ2WS2_CLI_PATH;
  const std::string command = cli + " --leds 3072 '" + show + "'";

  // The run's own part size and worker count, so that the meters walk as the output stage does.
  const std::size_t per_part = (std::size_t{4} << 20) / leds;
  WorkerPool pool(worker_count(std::size_t{frames} * leds, std::size_t{1} << 16));
  const PixelRows all{pixels.data(), frames, leds, std::size_t{leds} * 3};
  const ColourMap map = quantize_to_map(all, 256, pool);
  std::vector<std::uint8_t> indices(per_part * leds);
  std::vector<std::uint64_t> errors(per_part), sums(per_part);
  // The output stage's walk: every part remapped, measured or not, and the meters fed.
  const auto remap_walk = [&](bool measured) {
    FidelityMeter fidelity(map.palette());
    CurrentMeter current(map.palette(), leds);
    UsedEntries used{};
    const double seconds = time_once([&] {
      for (std::size_t f = 0; f < frames; f += per_part) {
        const std::size_t n = std::min<std::size_t>(per_part, frames - f);
        if (!measured) {
          map.remap(all.part(f, n), f, indices.data(), pool, &used);
          continue;
        }
        const RowMeasures measures{map.palette().data(), errors.data(), sums.data()};
        map.remap(all.part(f, n), f, indices.data(), pool, &used, &measures);
        fidelity.add_measured({errors.data(), n}, leds);
        current.add_frame_sums({sums.data(), n});
      }
    });
    if (measured && (fidelity.result().frames != frames || current.figures().frames != frames))
      std::exit(1);  // keeps the work from going
    return seconds;
  };
  std::vector<double> run_s, report_s, ratio, alone_s, alone_ratio;
  for (int p = 0; p < pairs; ++p) {
    const ChildResult run = run_child(command);
    if (run.status != 0) {
      std::fprintf(stderr, "the console tool failed (%d)\n", run.status);
      return 1;
    }
    // In turn, so that neither order has the caches to itself.
    const bool first_measured = p % 2 == 0;
    const double a = remap_walk(first_measured);
    const double b = remap_walk(!first_measured);
    const double extra = std::max(0.0, first_measured ? a - b : b - a);
    run_s.push_back(run.seconds);
    report_s.push_back(extra);
    ratio.push_back(extra / run.seconds);

    const testing::Ws2File ws2 = testing::read_ws2(dir + "/show_ws2.bin");
    Palette palette{};
    std::copy(ws2.palette.begin(), ws2.palette.end(), palette.begin());
    FidelityMeter fidelity(palette);
    CurrentMeter current(palette, leds);
    const double seconds = time_once([&] {
      for (std::size_t f = 0; f < frames; f += per_part) {
        const std::size_t n = std::min<std::size_t>(per_part, frames - f);
        sums.resize(n);
        fidelity.add(all.part(f, n), ws2.indices.data() + f * leds, &pool, sums);
        current.add_frame_sums(sums);
      }
    });
    if (fidelity.result().frames != frames || current.figures().frames != frames) return 1;
    sums.resize(per_part);
    alone_s.push_back(seconds);
    alone_ratio.push_back(seconds / run.seconds);
  }
  const std::string preview_args = " --preview --leds 3072 '" + show + "'";
  std::vector<double> preview_ratio, against_ratio, picture_s;
  for (int p = 0; p < pairs; ++p) {
    const ChildResult plain = run_child(command);
    const ChildResult drawn = run_child(cli + preview_args);
    if (plain.status != 0 || drawn.status != 0) {
      std::fprintf(stderr, "the console tool failed (%d, %d)\n", plain.status, drawn.status);
      return 1;
    }
    preview_ratio.push_back(drawn.seconds / plain.seconds - 1);
    if (!against.empty()) {
      const ChildResult other_plain = run_child(against + " --leds 3072 '" + show + "'");
      const ChildResult other_drawn = run_child(against + preview_args);
      if (other_plain.status != 0 || other_drawn.status != 0) {
        std::fprintf(stderr, "%s failed (%d, %d)\n", against.c_str(), other_plain.status,
                     other_drawn.status);
        return 1;
      }
      against_ratio.push_back(other_drawn.seconds / other_plain.seconds - 1);
    }
  }
  const Ws2Reader written(dir + "/show_ws2.bin");
  std::size_t picture_bytes = 0;
  for (int p = 0; p < pairs; ++p) {
    MemorySink sink;
    picture_s.push_back(time_once([&] { encode_preview_png(sink, written.view()); }));
    picture_bytes = sink.bytes().size();
  }
  std::printf("report: %u LEDs x %u frames, %d pairs, %u cores, %u workers\n", leds, frames, pairs,
              std::thread::hardware_concurrency(), pool.size());
  std::printf("  whole console run        %7.3f s (median)\n", median(run_s));
  std::printf("  report in the remap      %7.4f s (median of what the measures add)\n",
              median(report_s));
  std::printf("  report / run             %7.1f %%  (median of the pairs' ratios; target <= 10)\n",
              100 * median(ratio));
  std::printf("  meters on their own      %7.4f s, %.1f %% of the run (first-come palette)\n",
              median(alone_s), 100 * median(alone_ratio));
  std::printf(
      "  --preview / run          %7.1f %%  (median of the pairs' extra time; target <= 10)\n",
      100 * median(preview_ratio));
  if (!against.empty()) {
    std::printf("  the same with %s %7.1f %%\n", against.c_str(), 100 * median(against_ratio));
  }
  std::printf("  picture alone, to memory %7.1f ms (median), %zu bytes, %u cores\n",
              1000 * median(picture_s), picture_bytes, usable_cores());
  return 0;
}
