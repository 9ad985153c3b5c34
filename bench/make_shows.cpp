// Writes a folder of FSEQ files of many shapes, for setting two builds' outputs side by side
// (scripts/compare-builds) and for profiling a run by hand: the bench show and smaller cuts of
// it, noise, shows of few colours, shows just over and under 256 colours, a show whose colours
// change in its last frames only, and compressed (zstd, zlib) and sparse twins of some of them.
//
//   make_shows FOLDER [--tiny]   (--tiny: every show a few dozen frames)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fseq_builder.h"
#include "fseq_compress.h"
#include "synthetic_show.h"

using fseq2ws2::testing::Bytes;
namespace kit = fseq2ws2::testing;

namespace {

std::string folder;

void plain(const std::string& name, std::uint32_t channels, std::uint32_t frames,
           const Bytes& data) {
  kit::write_fseq(folder + "/" + name + ".fseq", channels, frames, data);
}

void compressed(const std::string& name, std::uint32_t channels, std::uint32_t frames,
                const Bytes& data, kit::CompressedLayout layout) {
  kit::write_file(folder + "/" + name + ".fseq",
                  kit::make_compressed_fseq(channels, frames, data, layout));
}

// Frames of exactly `colours` colours, runs of `run` LEDs, shifted along the strip each frame.
Bytes few_colours(std::uint32_t channels, std::uint32_t frames, std::uint32_t colours,
                  std::uint32_t run) {
  Bytes out(std::size_t{channels} * frames);
  for (std::uint32_t f = 0; f < frames; ++f) {
    for (std::uint32_t c = 0; c + 2 < channels; c += 3) {
      const std::uint32_t k = (c / (3 * run) + f) % colours;
      std::uint8_t* p = out.data() + std::size_t{f} * channels + c;
      p[0] = static_cast<std::uint8_t>(k * 37);
      p[1] = static_cast<std::uint8_t>(255 - k);
      p[2] = static_cast<std::uint8_t>(k * 11 + 5);
    }
  }
  return out;
}

// The first `leds` LEDs of each frame of a show of `all` LEDs.
Bytes cut(const Bytes& show, std::uint32_t all, std::uint32_t leds, std::uint32_t frames) {
  Bytes out(std::size_t{leds} * 3 * frames);
  for (std::uint32_t f = 0; f < frames; ++f) {
    std::copy_n(show.data() + std::size_t{f} * all * 3, std::size_t{leds} * 3,
                out.data() + std::size_t{f} * leds * 3);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_shows FOLDER [--tiny]\n");
    return 2;
  }
  folder = argv[1];
  const bool tiny = argc > 2 && !std::strcmp(argv[2], "--tiny");
  std::filesystem::create_directories(folder);
  const std::uint32_t frames = tiny ? 40 : 6000;
  const std::uint32_t leds = 3072;

  const Bytes show = fseq2ws2::bench::make_show_frames(leds, frames, 1);
  plain("show_3072", leds * 3, frames, show);
  const Bytes other = fseq2ws2::bench::make_show_frames(leds, frames, 7);
  plain("show_3072_seed7", leds * 3, frames, other);
  for (const std::uint32_t n : {5u, 17u, 100u, 629u, 1000u, 2048u}) {
    plain("show_" + std::to_string(n), n * 3, frames, cut(show, leds, n, frames));
  }
  // Channels that are not a whole number of LEDs.
  {
    const std::uint32_t channels = 3071 * 3 + 2;
    Bytes odd(std::size_t{channels} * (frames / 2));
    for (std::uint32_t f = 0; f < frames / 2; ++f) {
      std::copy_n(show.data() + std::size_t{f} * leds * 3, channels,
                  odd.data() + std::size_t{f} * channels);
    }
    plain("show_odd_channels", channels, frames / 2, odd);
  }

  const std::uint32_t noise_frames = tiny ? 20 : 2000;
  plain("noise_3072", leds * 3, noise_frames,
        fseq2ws2::bench::make_noise_frames(leds, noise_frames, 3));
  plain("noise_200", 200 * 3, frames, fseq2ws2::bench::make_noise_frames(200, frames, 4));

  // Around the 256 colours where the palette is the colours themselves.
  for (const std::uint32_t k : {1u, 2u, 200u, 256u, 257u, 300u, 5000u}) {
    plain("few_" + std::to_string(k), leds * 3, frames / 2,
          few_colours(leds * 3, frames / 2, k, 12));
  }
  // Runs of one LED: no runs for the quantiser's run-length shortcuts.
  plain("few_300_run1", 1000 * 3, frames, few_colours(1000 * 3, frames, 300, 1));
  // Show frames with a burst of noise in the middle: hashed counts that must give up halfway.
  {
    Bytes mixed = cut(show, leds, 1500, frames);
    const Bytes noise = fseq2ws2::bench::make_noise_frames(1500, frames / 3, 9);
    std::copy(noise.begin(), noise.end(), mixed.begin() + mixed.size() / 3);
    plain("show_noise_middle", 1500 * 3, frames, mixed);
  }

  // Compressed and sparse twins.
  const std::uint32_t every = std::max<std::uint32_t>(1, frames / 250);
  compressed("zstd_show_3072", leds * 3, frames, show,
             {.block_starts = kit::block_starts_every(frames, every), .minor_version = 2});
  compressed("zlib_show_1000", 1000 * 3, frames, cut(show, leds, 1000, frames),
             {.codec = kit::Codec::zlib, .block_starts = kit::block_starts_every(frames, every)});
  {
    // Sparse: the file stores 2400 channels, which stand at [300, 2700) of the show.
    const std::uint32_t stored = 2400;
    Bytes part(std::size_t{stored} * frames);
    for (std::uint32_t f = 0; f < frames; ++f) {
      std::copy_n(show.data() + std::size_t{f} * leds * 3 + 300, stored,
                  part.data() + std::size_t{f} * stored);
    }
    compressed("sparse_zstd", stored, frames, part,
               {.block_starts = kit::block_starts_every(frames, every),
                .sparse_ranges = {{300, stored}},
                .minor_version = 2});
  }
  // A show that announces more frames than it holds.
  {
    Bytes bytes = kit::make_fseq(leds * 3, frames, show);
    bytes.resize(bytes.size() - std::size_t{leds} * 3 * (frames / 3) - 1000);
    kit::write_file(folder + "/short_file.fseq", bytes);
  }
  std::printf("shows in %s\n", folder.c_str());
  return 0;
}
