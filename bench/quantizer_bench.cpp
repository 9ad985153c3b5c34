// The quantiser against Pillow's median cut on the same pixels: a made-up show of 3072 LEDs x
// 6000 frames (what one controller of a large show holds) and pure noise of the same size,
// the worst case. Prints time and PSNR of each and the ratios the quantiser is held to:
// at least 2 dB better than Pillow in at most a quarter of its time, and noise well inside
// the 3 s a whole conversion may take.
//
//   quantizer_bench [--tiny]   (--tiny: 20 frames, each timed once, to see that the bench still
//   runs; its figures mean nothing)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "fseq2ws2/base/worker_pool.h"
#include "fseq2ws2/quantizer/quantizer.h"
#include "synthetic_show.h"
#include "testing.h"

namespace {

using fseq2ws2::PixelRows;
using fseq2ws2::QuantizedImage;

constexpr std::uint32_t leds = 3072;
std::uint32_t frames = 6000;
int runs = 5;  // timings of the show; fewer of noise and on fewer threads

double psnr(const std::vector<std::uint8_t>& rgb, const std::vector<std::uint8_t>& palette,
            const std::vector<std::uint8_t>& indices) {
  std::uint64_t squared = 0;
  for (std::size_t p = 0; p < indices.size(); ++p) {
    for (int c = 0; c < 3; ++c) {
      const int d = int{rgb[3 * p + c]} - int{palette[3 * std::size_t{indices[p]} + c]};
      squared += static_cast<std::uint64_t>(d * d);
    }
  }
  if (squared == 0) return INFINITY;
  const double mse = static_cast<double>(squared) / static_cast<double>(rgb.size());
  return 10 * std::log10(255.0 * 255.0 / mse);
}

std::size_t distinct_colours(const std::vector<std::uint8_t>& rgb) {
  std::vector<bool> seen(std::size_t{1} << 24);
  std::size_t n = 0;
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    const std::size_t key =
        (std::size_t{rgb[i]} << 16) | (std::size_t{rgb[i + 1]} << 8) | rgb[i + 2];
    if (!seen[key]) {
      seen[key] = true;
      ++n;
    }
  }
  return n;
}

struct Measured {
  bool ran = false;
  double seconds = 0;
  double psnr = 0;
};

// Best of `runs` timings of our quantiser - through quantize() itself, or with `threads`
// worker threads when that is not 0 - and the PSNR of the last result.
Measured run_ours(const std::vector<std::uint8_t>& rgb, int runs, unsigned threads = 0) {
  const PixelRows pixels{rgb.data(), 1, rgb.size() / 3, rgb.size()};
  Measured m;
  m.ran = true;
  m.seconds = 1e9;
  QuantizedImage result;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (threads == 0) {
      result = fseq2ws2::quantize(pixels, 256);
    } else {
      fseq2ws2::WorkerPool pool(threads);
      result = fseq2ws2::quant::quantize_with(pixels, 256, pool);
    }
    m.seconds = std::min(m.seconds, fseq2ws2::bench::seconds_since(start));
  }
  m.psnr = psnr(rgb, result.palette_rgb, result.indices);
  return m;
}

// Pillow's MEDIANCUT on the same pixels, timing only the quantize call inside Python. The
// palette and indices come back through a file so both PSNRs are measured by the same code.
Measured run_pillow(const std::vector<std::uint8_t>& rgb, const std::string& name,
                    int timeout_seconds) {
  const std::string dir = fseq2ws2::bench::bench_dir();
  const std::string in = dir + "/" + name + ".rgb";
  const std::string out = dir + "/" + name + ".pillow";
  fseq2ws2::bench::write_bytes(in, rgb.data(), rgb.size());
  const std::string script =
      "import sys, time\n"
      "from PIL import Image\n"
      "w, h = int(sys.argv[3]), int(sys.argv[4])\n"
      "im = Image.frombytes('RGB', (w, h), open(sys.argv[1], 'rb').read())\n"
      "t = time.perf_counter()\n"
      "q = im.quantize(256, method=Image.Quantize.MEDIANCUT)\n"
      "t = time.perf_counter() - t\n"
      "pal = (q.getpalette() + [0] * 768)[:768]\n"
      "open(sys.argv[2], 'wb').write(bytes(pal) + q.tobytes())\n"
      "print(t)\n";
  const std::string script_path = dir + "/quantize_pillow.py";
  fseq2ws2::bench::write_bytes(script_path, reinterpret_cast<const std::uint8_t*>(script.data()),
                               script.size());
  const std::string command = "timeout " + std::to_string(timeout_seconds) + " /usr/bin/python3 " +
                              script_path + " " + in + " " + out + " " + std::to_string(leds) +
                              " " + std::to_string(frames);
  Measured m;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return m;
  char line[128] = {0};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  const int status = ::pclose(pipe);
  std::remove(in.c_str());
  std::remove(script_path.c_str());
  if (!got || status != 0) {
    std::remove(out.c_str());
    return m;
  }
  m.seconds = std::atof(line);
  std::FILE* f = std::fopen(out.c_str(), "rb");
  std::vector<std::uint8_t> palette(768), indices(rgb.size() / 3);
  const bool read = f && std::fread(palette.data(), 1, 768, f) == 768 &&
                    std::fread(indices.data(), 1, indices.size(), f) == indices.size();
  if (f) std::fclose(f);
  std::remove(out.c_str());
  if (!read) return m;
  m.ran = true;
  m.psnr = psnr(rgb, palette, indices);
  return m;
}

void report(const char* title, const std::vector<std::uint8_t>& rgb, const Measured& ours,
            const Measured& pillow) {
  std::printf("\n%s: %u LEDs x %u frames = %zu pixels, %zu distinct colours\n", title, leds, frames,
              rgb.size() / 3, distinct_colours(rgb));
  std::printf("  %-22s %8.3f s  %6.2f dB\n", "fseq2ws2-mc", ours.seconds, ours.psnr);
  if (!pillow.ran) {
    std::printf("  %-22s skipped (no result within the time limit)\n", "Pillow MEDIANCUT");
    return;
  }
  std::printf("  %-22s %8.3f s  %6.2f dB\n", "Pillow MEDIANCUT", pillow.seconds, pillow.psnr);
  std::printf("  PSNR ours - Pillow  %+.2f dB   (target >= +2.00)\n", ours.psnr - pillow.psnr);
  std::printf("  time ours / Pillow  %.3f      (target <= 0.250)\n", ours.seconds / pillow.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--tiny")) frames = 20, runs = 1;
  }
  std::printf("quantizer bench: %u hardware threads, quantize() uses %u\n",
              std::thread::hardware_concurrency(), fseq2ws2::usable_cores());

  const std::vector<std::uint8_t> show = fseq2ws2::bench::make_show_frames(leds, frames, 1);
  const Measured show_ours = run_ours(show, runs);
  const Measured show_pillow = run_pillow(show, "quantizer_show", 300);
  report("Synthetic show", show, show_ours, show_pillow);

  const std::vector<std::uint8_t> noise = fseq2ws2::bench::make_noise_frames(leds, frames, 2);
  const Measured noise_ours = run_ours(noise, std::max(1, runs * 3 / 5));
  // Pillow's median cut on millions of colours is slow; one run, given up after a minute.
  const Measured noise_pillow = run_pillow(noise, "quantizer_noise", 60);
  report("Noise", noise, noise_ours, noise_pillow);
  std::printf("  noise: %.3f s   (target well under 3 s)\n", noise_ours.seconds);

  // The same on small machines; the result must not change with the thread count.
  std::printf("\nOn fewer threads (same results):\n");
  for (const unsigned threads : {1u, 2u}) {
    const Measured show_few = run_ours(show, std::max(1, runs * 3 / 5), threads);
    const Measured noise_few = run_ours(noise, 1, threads);
    std::printf("  %u thread%s  show %.3f s  %6.2f dB   noise %.3f s  %6.2f dB\n", threads,
                threads == 1 ? " " : "s", show_few.seconds, show_few.psnr, noise_few.seconds,
                noise_few.psnr);
  }
  return 0;
}
