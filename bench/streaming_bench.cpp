// What a run costs against what its data costs: the console tool against `cp` of the same input,
// measured in this run as medians of paired runs (cp, then the tool, repeated), with the peak
// memory of each. Shows: the bench show (3072 LEDs x 6000 frames) on every core and on two
// (`taskset -c 0,1`), a long uncompressed show (3072 x 100,000, 921 MB) with its peak resident
// memory less the mapped file's pages, a long zstd show (3072 x 144,000), pure noise
// (3072 x 1000), a show of exactly 256 colours, checked lossless, and a wide zstd show with a
// layout (73,440 channels x 13,297 frames, 3072 LEDs of it used), for its peak. The shows with a
// time target are measured twice: with cp and the tool each writing over its file of the run
// before, and each writing a new file.
//
//   streaming_bench [--pairs N] [--quick] [--tiny]   (--quick: 20,000 and 24,000 frames for the
//   long shows; --tiny: every show a few dozen frames, one pair each, to see that the bench still
//   runs; its figures mean nothing)
// Files go to $FSEQ2WS2_BENCH_DIR or /tmp/fseq2ws2-bench.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "synthetic_show.h"

using namespace fseq2ws2::bench;
using fseq2ws2::testing::Bytes;

namespace {

struct Sample {
  double seconds = 0;
  double peak_mb = 0;       // peak resident memory
  double peak_anon_mb = 0;  // peak of the memory that is not a file's pages (sampled)
};

std::int64_t status_kib(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string name;
  std::int64_t value = 0;
  std::string rest;
  while (in >> name) {
    if (name == key) {
      in >> value;
      return value;
    }
    std::getline(in, rest);
  }
  return 0;
}

// Runs argv with output discarded; polls the child's anonymous resident memory every 2 ms.
Sample run(const std::vector<std::string>& argv) {
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  Sample s;
  int status = 0;
  rusage usage{};
  std::int64_t anon = 0;
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    anon = std::max(anon, status_kib(pid, "RssAnon:"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  s.seconds = seconds_since(start);
  s.peak_mb = usage.ru_maxrss / 1024.0;
  s.peak_anon_mb = anon / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", argv[0].c_str());
    std::exit(1);
  }
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Paired {
  double cp = 0, tool = 0, ratio = 0, peak = 0, peak_anon = 0;
};

// What cp and the tool write over: the files of the run before (a user converting a show again)
// or nothing (the first time). Replacing adds the cost of freeing the old file's blocks, which on
// a file system mounted with `discard` (as here) can be as large as the write itself.
enum class Files { replaced, fresh };

// Medians of `pairs` runs of cp then the tool, each pair's ratio taken on its own. Each starts
// with the disk caught up, so that neither waits for the other's writes (an fsync commits the
// file system's journal, and with it every dirty file).
Paired paired(int pairs, const std::vector<std::string>& prefix, const std::string& input,
              const std::vector<std::string>& tool_args, const std::string& dir, Files files) {
  const std::string copy = dir + "/copy.fseq";
  const std::string output = input.substr(0, input.size() - std::strlen(".fseq")) + "_ws2.bin";
  std::vector<std::string> c = prefix;
  c.insert(c.end(), {"cp", input, copy});
  std::vector<std::string> t = prefix;
  t.push_back(FSEQ2WS2_CLI_PATH);
  t.insert(t.end(), tool_args.begin(), tool_args.end());
  t.push_back(input);
  if (files == Files::replaced) {
    run(c);
    run(t);
  }
  std::vector<double> cp, tool, ratio, peak, anon;
  for (int i = 0; i < pairs; ++i) {
    if (files == Files::fresh) std::filesystem::remove(copy);
    ::sync();
    const Sample a = run(c);
    if (files == Files::fresh) std::filesystem::remove(output);
    ::sync();
    const Sample b = run(t);
    cp.push_back(a.seconds);
    tool.push_back(b.seconds);
    ratio.push_back(b.seconds / a.seconds);
    peak.push_back(b.peak_mb);
    anon.push_back(b.peak_anon_mb);
  }
  std::filesystem::remove(copy);
  return {median(cp), median(tool), median(ratio), *std::max_element(peak.begin(), peak.end()),
          *std::max_element(anon.begin(), anon.end())};
}

void print(const std::string& what, const Paired& p, const char* target) {
  std::printf(
      "  %-44s cp %6.3f s  tool %6.3f s  ratio %5.2f x  peak %6.1f MB (not file %6.1f)  %s\n",
      what.c_str(), p.cp, p.tool, p.ratio, p.peak, p.peak_anon, target);
}

// Both ways of print(paired(...)): over the files of the run before, and as new files.
void both(const std::string& what, int pairs, const std::vector<std::string>& prefix,
          const std::string& input, const std::vector<std::string>& tool_args,
          const std::string& dir, const char* target) {
  print(what + ", replacing", paired(pairs, prefix, input, tool_args, dir, Files::replaced),
        target);
  print(what + ", new files", paired(pairs, prefix, input, tool_args, dir, Files::fresh), "");
}

// Frames of exactly 256 colours: a fade through a fixed table, shifted along the strip.
Bytes exact_colours(std::uint32_t leds, std::uint32_t frames) {
  Bytes out(std::size_t{leds} * 3 * frames);
  for (std::uint32_t f = 0; f < frames; ++f) {
    for (std::uint32_t l = 0; l < leds; ++l) {
      const std::uint32_t c = (l / 12 + f) % 256;
      std::uint8_t* p = out.data() + (std::size_t{f} * leds + l) * 3;
      p[0] = static_cast<std::uint8_t>(c * 37);
      p[1] = static_cast<std::uint8_t>(255 - c);
      p[2] = static_cast<std::uint8_t>(c * 11 + 5);
    }
  }
  return out;
}

// 100000 -> "100,000", as the sizes are written above.
std::string grouped(std::uint32_t n) {
  const std::string digits = std::to_string(n);
  if (digits.size() <= 4) return digits;
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 5;
  // The bench show and the show of 256 colours; pure noise; the long shows, built a chunk of
  // frames at a time from the bench show's frames; the wide show.
  std::uint32_t show_frames = 6000, noise_frames = 1000;
  std::uint32_t long_plain = 100000, long_zstd = 144000, wide_frames = 13297;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--pairs") && i + 1 < argc) pairs = std::stoi(argv[++i]);
    if (!std::strcmp(argv[i], "--quick")) long_plain = 20000, long_zstd = 24000, wide_frames = 2000;
    if (!std::strcmp(argv[i], "--tiny")) {
      pairs = 1, show_frames = 60, noise_frames = 20;
      long_plain = 200, long_zstd = 240, wide_frames = 50;
    }
  }
  const std::string dir = bench_dir();
  const std::uint32_t leds = 3072;
  const std::vector<std::string> all_cores, two_cores = {"taskset", "-c", "0,1"};
  const std::vector<std::string> args = {"--leds", "3072"};
  std::printf("streaming: %u cores online, %d pairs each, medians\n",
              std::thread::hardware_concurrency(), pairs);

  const std::string show = dir + "/stream_show.fseq";
  fseq2ws2::testing::write_fseq(show, leds * 3, show_frames,
                                make_show_frames(leds, show_frames, 1));
  both("bench show 3072 x " + grouped(show_frames), pairs, all_cores, show, args, dir,
       "(targets: <= 2 x, peak <= 80 MB)");
  both("bench show, taskset -c 0,1", pairs, two_cores, show, args, dir, "(target <= 3 x)");

  const std::string noise = dir + "/stream_noise.fseq";
  fseq2ws2::testing::write_fseq(noise, leds * 3, noise_frames,
                                make_noise_frames(leds, noise_frames, 2));
  print("pure noise 3072 x " + grouped(noise_frames),
        paired(pairs, all_cores, noise, args, dir, Files::replaced), "(target: tool <= 0.25 s)");

  const std::string exact = dir + "/stream_256.fseq";
  fseq2ws2::testing::write_fseq(exact, leds * 3, show_frames, exact_colours(leds, show_frames));
  both("exactly 256 colours 3072 x " + grouped(show_frames), pairs, all_cores, exact, args, dir,
       "(target <= 2.5 x)");
  {
    const auto w = fseq2ws2::testing::read_ws2(dir + "/stream_256_ws2.bin");
    const Bytes src = exact_colours(leds, show_frames);
    bool lossless = true;
    for (std::size_t f = 0; f < show_frames && lossless; ++f) {
      for (std::size_t l = 0; l < leds; ++l) {
        const std::uint8_t* p = src.data() + (f * leds + l) * 3;
        if (w.rgb(f, l) != (std::uint32_t{p[0]} << 16 | p[1] << 8 | p[2])) {
          lossless = false;
          break;
        }
      }
    }
    std::printf("  exactly 256 colours lossless: %s\n", lossless ? "yes" : "NO");
  }

  const Bytes base = make_show_frames(leds, show_frames, 3);
  {
    const std::string path = dir + "/stream_long.fseq";
    std::ofstream out(path, std::ios::binary);
    const Bytes header = fseq2ws2::testing::fseq_header(leds * 3, long_plain);
    out.write(reinterpret_cast<const char*>(header.data()),
              static_cast<std::streamsize>(header.size()));
    for (std::uint32_t f = 0; f < long_plain; f += show_frames) {
      const std::size_t n = std::min<std::uint32_t>(show_frames, long_plain - f);
      out.write(reinterpret_cast<const char*>(base.data()),
                static_cast<std::streamsize>(n * leds * 3));
    }
    out.close();
    both("uncompressed 3072 x " + grouped(long_plain), std::max(1, pairs / 2), all_cores, path,
         args, dir, "(targets <= 1.5 x, not-file peak <= 200 MB)");
    std::filesystem::remove(path);
  }
  {
    Bytes frames;
    frames.reserve(std::size_t{long_zstd} * leds * 3);
    for (std::uint32_t f = 0; f < long_zstd; f += show_frames) {
      const std::size_t n = std::min<std::uint32_t>(show_frames, long_zstd - f);
      frames.insert(frames.end(), base.begin(),
                    base.begin() + static_cast<std::ptrdiff_t>(n * leds * 3));
    }
    const std::string path = dir + "/stream_long_zstd.fseq";
    fseq2ws2::testing::write_file(
        path, fseq2ws2::testing::make_compressed_fseq(
                  leds * 3, long_zstd, frames,
                  {.block_starts = fseq2ws2::testing::block_starts_every(long_zstd, 600),
                   .minor_version = 2}));
    Bytes().swap(frames);
    print("zstd 3072 x " + grouped(long_zstd),
          paired(1, all_cores, path, args, dir, Files::replaced), "(target: peak <= 300 MB)");
    std::filesystem::remove(path);
  }
  {
    // A wide show with a layout, as the shows measured for the memory target: 73,440 channels a
    // frame, of which 16 models of 192 pixels (3072 LEDs) are used.
    constexpr std::uint32_t wide = 73440;
    Bytes frames(std::size_t{wide} * wide_frames);
    for (std::uint32_t f = 0; f < wide_frames; ++f) {
      const std::uint8_t* from = base.data() + std::size_t{f % show_frames} * leds * 3;
      for (std::size_t c = 0; c < wide; c += leds * 3) {
        std::copy_n(from, std::min<std::size_t>(leds * 3, wide - c),
                    frames.data() + std::size_t{f} * wide + c);
      }
    }
    const std::string path = dir + "/stream_wide_zstd.fseq";
    fseq2ws2::testing::write_file(
        path, fseq2ws2::testing::make_compressed_fseq(
                  wide, wide_frames, frames,
                  {.block_starts = fseq2ws2::testing::block_starts_every(wide_frames, 100),
                   .minor_version = 2}));
    Bytes().swap(frames);
    std::vector<fseq2ws2::testing::ModelSpec> models;
    for (std::uint32_t m = 0; m < 16; ++m) {
      models.push_back({"Prop " + std::to_string(m), std::to_string(1 + m * 4590), "192"});
    }
    const std::string layout = dir + "/xlights_rgbeffects.xml";
    fseq2ws2::testing::write_file(layout, fseq2ws2::testing::make_layout_xml(models));
    std::vector<std::string> with_layout = args;
    with_layout.insert(with_layout.end(), {"--layout", layout});
    print("zstd 73,440 ch x " + grouped(wide_frames) + ", with a layout",
          paired(1, all_cores, path, with_layout, dir, Files::replaced), "(peak)");
    std::filesystem::remove(path);
    std::filesystem::remove(layout);
  }
  return 0;
}
