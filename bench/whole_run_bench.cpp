// The whole console tool on a generated show of 3072 LEDs x 6000 frames (about 55 MB), against
// copying the file with cp and against the same conversion scripted with Pillow, all in this run.
// Then the worst case: the same size of pure noise.
//
//   whole_run_bench [--no-pillow] [--frames N] [--tiny]   (--tiny: 60 frames, each timed once, to
//   see that the bench still runs; its figures mean nothing)
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_util.h"
#include "fseq_builder.h"
#include "synthetic_show.h"

using namespace fseq2ws2::bench;

namespace {

std::string quote(const std::string& s) { return "'" + s + "'"; }

ChildResult best_of(int n, const std::string& command) {
  ChildResult best;
  for (int i = 0; i < n; ++i) {
    ChildResult r = run_child(command);
    if (r.status != 0) {
      std::fprintf(stderr, "command failed (%d): %s\n", r.status, command.c_str());
      std::exit(1);
    }
    if (i == 0 || r.seconds < best.seconds) best = r;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  bool pillow = true;
  std::uint32_t frames = 6000;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--no-pillow")) pillow = false;
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::stoul(argv[++i]);
    if (!std::strcmp(argv[i], "--tiny")) frames = 60, runs = 1;
  }
  const std::uint32_t leds = 3072;
  const std::string dir = bench_dir();
  const std::string cli = FSEQ2WS2_CLI_PATH;

  std::printf("whole run: %u LEDs x %u frames, RGB, one segment\n", leds, frames);
  const std::string show = dir + "/show.fseq";
  fseq2ws2::testing::write_fseq(show, leds * 3, frames, make_show_frames(leds, frames, 1));
  const std::string noise = dir + "/noise.fseq";
  fseq2ws2::testing::write_fseq(noise, leds * 3, frames, make_noise_frames(leds, frames, 2));

  const ChildResult cp = best_of(runs, "cp " + quote(show) + " " + quote(dir + "/copy.fseq"));
  const std::string convert = cli + " --leds 3072 " + quote(show);
  const ChildResult ours = best_of(runs, convert);
  std::printf("  cp of the input         %7.3f s\n", cp.seconds);
  std::printf("  fseq2ws2-cli            %7.3f s   peak %6.1f MB\n", ours.seconds,
              ours.peak_kib / 1024.0);
  std::printf("  ratio to cp             %7.2f x   (target <= 5)\n", ours.seconds / cp.seconds);
  std::printf("  peak memory             %7.1f MB  (target <= 300)\n", ours.peak_kib / 1024.0);
  if (pillow) {
    const ChildResult py =
        run_child("/usr/bin/python3 " + quote(FSEQ2WS2_BENCH_SOURCE_DIR "/pillow_convert.py") +
                  " " + quote(show) + " 3072 " + quote(dir + "/py.bin"));
    if (py.status != 0) {
      std::printf("  Python + Pillow         skipped (no python3-pil?)\n");
    } else {
      std::printf("  Python + Pillow         %7.3f s   peak %6.1f MB\n", py.seconds,
                  py.peak_kib / 1024.0);
      std::printf("  speed-up over Pillow    %7.2f x   (target >= 5)\n", py.seconds / ours.seconds);
    }
  }
  const ChildResult worst = best_of(1, cli + " --leds 3072 " + quote(noise));
  std::printf("  pure noise              %7.3f s   peak %6.1f MB  (target <= 3 s)\n", worst.seconds,
              worst.peak_kib / 1024.0);
  return 0;
}
