// Smart-mode extraction (plain, and with the looks and reversed runs of a wired strip) against
// linear extraction of the same LED count on the same file, and
// the dead-zone check on a short and a 100 times longer sequence.
//
// Show: 3072 LEDs x 6000 frames laid out as 16 models of 192 pixels with dead zones of 3 to 15
// channels between them, so the smart rule has 16 separate source runs to gather per frame.
//
//   smart_bench [--frames N] [--passes N] [--tiny]   (--tiny: 60 frames, one pass, the dead-zone
//   check on 60 and 6000 frames, to see that the bench still runs; its figures mean nothing)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "dead_zones.h"
#include "fseq2ws2/base/color_order.h"
#include "fseq2ws2/formats/fseq_reader.h"
#include "fseq2ws2/layout/xlights_models.h"
#include "grb_frames.h"
#include "pixel_map.h"
#include "synthetic_show.h"

using namespace fseq2ws2;

namespace {

constexpr std::uint32_t kLeds = 3072;
constexpr int kModels = 16;
constexpr std::uint32_t kPixelsPerModel = kLeds / kModels;
constexpr std::uint16_t kDataOffset = 32;

struct Show {
  std::vector<ModelRecord> models;
  std::uint32_t channel_count = 0;
};

std::int64_t gap_after(int model) { return 3 * (1 + model % 5); }

Show layout_with_gaps() {
  Show s;
  std::int64_t start = 1;
  for (int m = 0; m < kModels; ++m) {
    s.models.push_back(make_model_record("line " + std::to_string(m + 1), start, kPixelsPerModel));
    start = s.models.back().end_channel + 1 + (m + 1 < kModels ? gap_after(m) : 0);
  }
  s.channel_count = static_cast<std::uint32_t>(start - 1);
  return s;
}

// The header bytes do not matter to extraction; only the frame data after data_offset does.
Bytes fseq_bytes(std::uint32_t channel_count, std::uint32_t frames,
                 const std::vector<std::uint8_t>& rgb) {
  Bytes data(kDataOffset + static_cast<std::size_t>(channel_count) * frames, 0);
  std::copy_n(rgb.begin(), std::min(rgb.size(), data.size() - kDataOffset),
              data.begin() + kDataOffset);
  return data;
}

template <typename Extract>
double best_pass(int passes, std::uint32_t frames, GrbFrames& out, const Show& show,
                 Extract&& extract) {
  double best = 1e30;
  for (int p = 0; p < passes; ++p) {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t f = 0; f < frames; ++f) {
      extract(frame_start(kDataOffset, show.channel_count, f), out.frame(f));
    }
    best = std::min(best, bench::seconds_since(start));
  }
  return best;
}

void extraction(std::uint32_t frames, int passes) {
  const Show show = layout_with_gaps();
  std::printf("extraction: %u LEDs x %u frames, %d models with gaps, %u channels a frame\n", kLeds,
              frames, kModels, show.channel_count);
  const Bytes data = fseq_bytes(show.channel_count, frames,
                                bench::make_show_frames(show.channel_count / 3, frames, 1));
  const PixelMap map = build_pixel_map(show.models, kLeds);
  const SmartFrameRule rule(map);
  // The same strip as real layouts wire it: every other model stored GRB, every fourth at 50 %
  // brightness with a gamma of 2.2, every third reversed on its port.
  PixelMap wired_map = map;
  for (std::size_t led = 0; led < wired_map.size(); ++led) {
    const int model = static_cast<int>(led / kPixelsPerModel);
    PixelMapEntry& e = wired_map[led];
    e.look = model % 4 == 0 ? 2 : model % 2 == 1 ? 1 : 0;
    if (model % 3 == 0) e.pixel_offset = kPixelsPerModel - 1 - e.pixel_offset;
  }
  std::vector<PixelLook> looks(3);
  looks[1].own_order = true;
  looks[1].order = parse_color_order("GRB");
  looks[2].scaled = true;
  for (int c = 0; c < 256; ++c)
    looks[2].values[c] = static_cast<std::uint8_t>(127.5 * std::pow(c / 255.0, 2.2) + 0.5);
  const SmartFrameRule wired_rule(wired_map, looks);
  GrbFrames out(kLeds, frames);
  for (const char* order_name : {"RGB", "GRB", "BGR"}) {
    const ColorOrder order = parse_color_order(order_name);
    const auto linear = [&](std::uint64_t src, std::span<std::uint8_t> frame) {
      extract_linear_frame(data, src, show.channel_count, order, frame);
    };
    const auto smart = [&](std::uint64_t src, std::span<std::uint8_t> frame) {
      rule(ByteView(data).subspan(src, show.channel_count), order, frame);
    };
    const auto wired = [&](std::uint64_t src, std::span<std::uint8_t> frame) {
      wired_rule(ByteView(data).subspan(src, show.channel_count), order, frame);
    };
    // Alternate so that neither side always runs on a warm cache or a boosted clock.
    double t_linear = 1e30, t_smart = 1e30, t_wired = 1e30;
    for (int round = 0; round < 2; ++round) {
      t_linear = std::min(t_linear, best_pass(passes, frames, out, show, linear));
      t_smart = std::min(t_smart, best_pass(passes, frames, out, show, smart));
      t_wired = std::min(t_wired, best_pass(passes, frames, out, show, wired));
    }
    std::printf(
        "  %s  linear %7.1f ms   smart %7.1f ms   smart / linear %5.2f x  (target <= 1.5)\n",
        order_name, t_linear * 1e3, t_smart * 1e3, t_smart / t_linear);
    std::printf(
        "  %s  wired strip (own orders, brightness and gamma, reversed ports) %7.1f ms   wired / "
        "linear %5.2f x\n",
        order_name, t_wired * 1e3, t_wired / t_linear);
  }
}

// All dead zones clean: the worst case, every examined frame read in full for every zone.
double dead_zone_check(std::uint32_t frames, int repeats) {
  const Show show = layout_with_gaps();
  const Bytes data = fseq_bytes(show.channel_count, frames, {});
  double best = 1e30;
  std::size_t found = 0;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    found += validate_dead_zones(show.models, data, kDataOffset, show.channel_count, frames).size();
    best = std::min(best, bench::seconds_since(start));
  }
  if (found != 0) std::printf("  unexpected warnings: %zu\n", found);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t frames = 6000, short_frames = 600;
  int passes = 3, repeats = 200;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::stoul(argv[++i]);
    if (!std::strcmp(argv[i], "--passes") && i + 1 < argc) passes = std::stoi(argv[++i]);
    if (!std::strcmp(argv[i], "--tiny")) frames = 60, passes = 1, short_frames = 60, repeats = 3;
  }
  extraction(frames, passes);

  std::printf("dead-zone check, 15 clean dead zones (every examined frame read):\n");
  const double short_seq = dead_zone_check(short_frames, repeats);
  const double long_seq = dead_zone_check(100 * short_frames, repeats);
  std::printf("  %-5u frames  %8.2f us\n", short_frames, short_seq * 1e6);
  std::printf("  %-5u frames  %8.2f us   long / short %5.2f x  (bounded: about 1)\n",
              100 * short_frames, long_seq * 1e6, long_seq / short_seq);
  return 0;
}
