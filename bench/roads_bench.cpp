// Every road a run can take, each with its peak memory and its time against a durable copy of
// its input (`cp` then an fsync of the copy) measured in the same run, medians of paired runs:
//   - the bench show (3072 LEDs x 6000 frames, uncompressed, a channel for every LED) on every
//     core and on two (`taskset -c 0,1`), both over the files of the run before and as new
//     files, against the durable copy and against plain `cp`, and the floor: a durable copy of
//     the tool's own output;
//   - a zstd show of 9,021 channels x 60,000 frames with 3000 LEDs (a channel for every LED),
//     with 3072 (a few LEDs more than the file has channels), and with a layout (smart mode);
//   - a zstd show of 2,616 channels x 144,000 frames (an hour at 40 frames a second) with 3072
//     LEDs, with a layout, and of exactly 200 colours (the palette taken as the colours come);
//   - the same at 500,000 frames; and an uncompressed 3072 x 144,000 show with a layout.
// The peak is the resident memory at its highest; "not file" leaves out the pages of files
// mapped (the uncompressed input read where it lies).
//
//   roads_bench [--pairs N] [--quick] [--tiny] [--show-only]   (--quick: a tenth of the frames
//   of the long shows; --tiny: every show a few hundred frames, one pair each, to see that the
//   bench still runs; its figures mean nothing; --show-only: the bench show and the floor alone)
// Files go to $FSEQ2WS2_BENCH_DIR or /tmp/fseq2ws2-bench; $FSEQ2WS2_BENCH_TOOL names another
// build's console tool to time instead of this one's.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "fseq_builder.h"
#include "fseq_compress.h"
#include "paired_runs.h"
#include "synthetic_show.h"

using namespace fseq2ws2::bench;
using fseq2ws2::testing::Bytes;

namespace {

void print(const std::string& what, const Paired& p, const char* copy, const char* target) {
  std::printf(
      "  %-52s %-7s %6.3f s  tool %6.3f s  ratio %5.2f x  peak %6.1f MB (not file %6.1f)  %s\n",
      what.c_str(), copy, p.copy, p.tool, p.ratio, p.peak, p.peak_anon, target);
  std::fflush(stdout);
}

// `count` frames of `channels` channels made from the bench show's frames, repeated.
Bytes repeated_frames(const Bytes& base, std::uint32_t base_frames, std::uint32_t base_channels,
                      std::uint32_t channels, std::uint32_t count) {
  Bytes out(std::size_t{channels} * count);
  for (std::uint32_t f = 0; f < count; ++f) {
    const std::uint8_t* from = base.data() + std::size_t{f % base_frames} * base_channels;
    std::copy_n(from, std::min(channels, base_channels), out.data() + std::size_t{f} * channels);
  }
  return out;
}

// Frames of exactly `colours` colours, shifted along the strip from frame to frame.
Bytes few_colours(std::uint32_t channels, std::uint32_t count, std::uint32_t colours) {
  Bytes out(std::size_t{channels} * count);
  for (std::uint32_t f = 0; f < count; ++f) {
    for (std::uint32_t c = 0; c + 2 < channels; c += 3) {
      const std::uint32_t k = (c / 36 + f) % colours;
      std::uint8_t* p = out.data() + std::size_t{f} * channels + c;
      p[0] = static_cast<std::uint8_t>(k * 37);
      p[1] = static_cast<std::uint8_t>(255 - k);
      p[2] = static_cast<std::uint8_t>(k * 11 + 5);
    }
  }
  return out;
}

std::string write_zstd(const std::string& path, std::uint32_t channels, std::uint32_t count,
                       const Bytes& frames) {
  // About 250 blocks, as xLights writes them.
  fseq2ws2::testing::write_file(path,
                                fseq2ws2::testing::make_compressed_fseq(
                                    channels, count, frames,
                                    {.block_starts = fseq2ws2::testing::block_starts_every(
                                         count, std::max<std::uint32_t>(1, (count + 249) / 250)),
                                     .minor_version = 2}));
  return path;
}

// Models of `pixels` pixels each, one after another with a gap of `gap` channels, as many as
// fill `channels`.
std::string write_layout(const std::string& path, std::uint32_t channels, std::uint32_t pixels,
                         std::uint32_t gap) {
  std::vector<fseq2ws2::testing::ModelSpec> models;
  for (std::uint32_t start = 1, m = 0; start <= channels; start += pixels * 3 + gap, ++m) {
    models.push_back({"Prop " + std::to_string(m), std::to_string(start), std::to_string(pixels)});
  }
  fseq2ws2::testing::write_file(path, fseq2ws2::testing::make_layout_xml(models));
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 5;
  // The bench show; the wide zstd show; the long shows; the long uncompressed show.
  std::uint32_t show_frames = 6000, wide_frames = 60000, long_plain = 144000;
  std::vector<std::uint32_t> long_zstd = {144000, 500000};
  bool show_only = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--pairs") && i + 1 < argc) pairs = std::stoi(argv[++i]);
    if (!std::strcmp(argv[i], "--quick")) {
      wide_frames = 6000, long_plain = 14400, long_zstd = {14400, 50000};
    }
    if (!std::strcmp(argv[i], "--show-only")) show_only = true;
    if (!std::strcmp(argv[i], "--tiny")) {
      pairs = 1, show_frames = 60, wide_frames = 300, long_plain = 240, long_zstd = {240, 500};
    }
  }
  const std::string dir = bench_dir();
  const std::vector<std::string> all_cores, two_cores = {"taskset", "-c", "0,1"};
  std::printf("roads: %u cores online, %d pairs for the timed shows, medians\n",
              std::thread::hardware_concurrency(), pairs);

  const std::uint32_t leds = 3072;
  const std::uint32_t base_frames = std::min<std::uint32_t>(6000, show_frames);
  const Bytes base = make_show_frames(leds, base_frames, 1);
  {
    const std::string show = dir + "/roads_show.fseq";
    fseq2ws2::testing::write_fseq(show, leds * 3, base_frames, base);
    const std::vector<std::string> args = {"--leds", "3072"};
    for (const auto& [cores, name, target] :
         {std::tuple{all_cores, "bench show 3072 x " + std::to_string(base_frames),
                     "(targets <= 0.6 x durable, peak <= 80 MB)"},
          std::tuple{two_cores, std::string("bench show, taskset -c 0,1"),
                     "(target <= 1.0 x durable)"}}) {
      for (const auto& [files, how] :
           {std::pair{Files::replaced, ", replacing"}, std::pair{Files::fresh, ", new files"}}) {
        print(name + how, paired(pairs, cores, show, args, dir, files, Copy::durable), "durable",
              target);
        print(name + how, paired(pairs, cores, show, args, dir, files, Copy::plain), "cp", "");
      }
    }
    // The floor: what writing the tool's own output durably costs, whatever the work before.
    const std::string written = dir + "/roads_show_ws2.bin";
    const std::string copied = dir + "/floor.bin";
    for (const auto& [cores, name] : {std::pair{all_cores, "floor: durable copy of the output"},
                                      std::pair{two_cores, "floor, taskset -c 0,1"}}) {
      std::vector<double> times;
      for (int i = 0; i < pairs; ++i) {
        std::filesystem::remove(copied);
        ::sync();
        std::vector<std::string> c = cores;
        c.insert(c.end(),
                 {"sh", "-c", "cp -- \"$1\" \"$2\" && sync -- \"$2\"", "sh", written, copied});
        times.push_back(run_sampled(c).seconds);
      }
      std::printf("  %-52s %6.3f s (%.1f MB)\n", name, median(times),
                  std::filesystem::file_size(written) / 1048576.0);
    }
    std::filesystem::remove(copied);
    std::filesystem::remove(show);
  }

  if (show_only) return 0;
  const int once = 1;
  {
    const std::uint32_t frames = wide_frames;
    const std::string path = write_zstd(dir + "/roads_9021.fseq", 9021, frames,
                                        repeated_frames(base, base_frames, leds * 3, 9021, frames));
    const std::string layout = write_layout(dir + "/xlights_rgbeffects.xml", 9021, 188, 12);
    const std::string n = std::to_string(frames);
    print("zstd 9,021 x " + n + ", --leds 3000",
          paired(once, all_cores, path, {"--leds", "3000"}, dir, Files::replaced, Copy::durable),
          "durable", "(peak <= 150 MB)");
    print("zstd 9,021 x " + n + ", --leds 3072 (more LEDs than channels)",
          paired(once, all_cores, path, {"--leds", "3072"}, dir, Files::replaced, Copy::durable),
          "durable", "(peak <= 150 MB)");
    print("zstd 9,021 x " + n + ", with a layout",
          paired(once, all_cores, path, {"--leds", "3072", "--layout", layout}, dir,
                 Files::replaced, Copy::durable),
          "durable", "(peak <= 150 MB)");
    std::filesystem::remove(path);
  }
  for (const std::uint32_t frames : long_zstd) {
    const std::string n = std::to_string(frames);
    const std::string layout = write_layout(dir + "/xlights_rgbeffects.xml", 2616, 218, 0);
    {
      const std::string path =
          write_zstd(dir + "/roads_2616.fseq", 2616, frames,
                     repeated_frames(base, base_frames, leds * 3, 2616, frames));
      print("zstd 2,616 x " + n + ", --leds 3072",
            paired(once, all_cores, path, {"--leds", "3072"}, dir, Files::replaced, Copy::durable),
            "durable", "(peak <= 150 MB)");
      print("zstd 2,616 x " + n + ", with a layout",
            paired(once, all_cores, path, {"--leds", "3072", "--layout", layout}, dir,
                   Files::replaced, Copy::durable),
            "durable", "(peak <= 150 MB)");
      std::filesystem::remove(path);
    }
    {
      const std::string path =
          write_zstd(dir + "/roads_few.fseq", 2616, frames, few_colours(2616, frames, 200));
      print("zstd 2,616 x " + n + ", 200 colours (as they come)",
            paired(once, all_cores, path, {"--leds", "3072"}, dir, Files::replaced, Copy::durable),
            "durable", "(peak <= 150 MB)");
      std::filesystem::remove(path);
    }
  }
  {
    const std::uint32_t frames = long_plain;
    const std::string path = dir + "/roads_long.fseq";
    std::ofstream out(path, std::ios::binary);
    const Bytes header = fseq2ws2::testing::fseq_header(leds * 3, frames);
    out.write(reinterpret_cast<const char*>(header.data()),
              static_cast<std::streamsize>(header.size()));
    for (std::uint32_t f = 0; f < frames; f += base_frames) {
      const std::size_t k = std::min<std::uint32_t>(base_frames, frames - f);
      out.write(reinterpret_cast<const char*>(base.data()),
                static_cast<std::streamsize>(k * leds * 3));
    }
    out.close();
    const std::string layout = write_layout(dir + "/xlights_rgbeffects.xml", leds * 3, 192, 0);
    print("uncompressed 3072 x " + std::to_string(frames) + ", with a layout",
          paired(once, all_cores, path, {"--leds", "3072", "--layout", layout}, dir,
                 Files::replaced, Copy::durable),
          "durable", "(not-file peak <= 150 MB)");
    std::filesystem::remove(path);
    std::filesystem::remove(layout);
  }
  return 0;
}
