// Writes the demo show: an uncompressed FSEQ v2 file of four models with gaps between them, and
// the xlights_rgbeffects.xml that places them. One gap carries stray data in the first frames,
// so the converter's layout protection has something to find and to leave out.
//
//   make_demo OUTPUT_FOLDER
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "fseq_builder.h"

namespace {

struct Model {
  const char* name;
  std::uint32_t start_channel;  // 1-based
  std::uint32_t pixels;
};

// 629 pixels in all, the converter's default LED count; the gaps are 6, 6 and 3 channels.
constexpr Model models[] = {
    {"Arch 1", 1, 150},
    {"Arch 2", 457, 150},
    {"Tree", 913, 250},
    {"Window", 1666, 79},
};
constexpr std::uint32_t channel_count = 1666 + 79 * 3 - 1;
constexpr std::uint32_t frame_count = 300;
constexpr std::uint8_t step_ms = 40;

void hsv(double h, double v, std::uint8_t* rgb) {
  h = std::fmod(h, 1.0) * 6;
  const int i = static_cast<int>(h);
  const double f = h - i;
  const double p = 0, q = v * (1 - f), t = v * f;
  double r = 0, g = 0, b = 0;
  switch (i % 6) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    default:
      r = v, g = p, b = q;
      break;
  }
  rgb[0] = static_cast<std::uint8_t>(r * 255 + 0.5);
  rgb[1] = static_cast<std::uint8_t>(g * 255 + 0.5);
  rgb[2] = static_cast<std::uint8_t>(b * 255 + 0.5);
}

void pixel(std::vector<std::uint8_t>& frame, const Model& m, std::uint32_t k, double h, double v) {
  hsv(h, v, &frame[m.start_channel - 1 + 3 * k]);
}

std::vector<std::uint8_t> make_frames() {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(channel_count) * frame_count, 0);
  for (std::uint32_t f = 0; f < frame_count; ++f) {
    std::vector<std::uint8_t> frame(channel_count, 0);
    const double t = f / static_cast<double>(frame_count);
    // Arches: a warm chase running along each arch, the second one mirrored.
    for (std::uint32_t k = 0; k < 150; ++k) {
      const double head = std::fmod(f * 2.0, 150.0);
      const double d = std::fabs(k - head);
      const double v = d < 12 ? 1.0 - d / 12 : 0.08;
      pixel(frame, models[0], k, 0.08, v);
      pixel(frame, models[1], 149 - k, 0.08, v);
    }
    // Tree: a rainbow climbing the tree.
    for (std::uint32_t k = 0; k < 250; ++k) pixel(frame, models[2], k, k / 250.0 - t * 3, 0.9);
    // Window: a slow blue-white breathing fade.
    const double breath = 0.5 - 0.5 * std::cos(t * 2 * std::numbers::pi * 4);
    for (std::uint32_t k = 0; k < 79; ++k) pixel(frame, models[3], k, 0.62, 0.2 + 0.8 * breath);
    // Stray data in the gap between Arch 2 and Tree (channels 907-912) in the first frames: the
    // kind of leftover that makes a controller's lines hook into each other.
    if (f < 10) {
      for (std::uint32_t c = 906; c < 912; ++c) frame[c] = static_cast<std::uint8_t>(40 + f * 9);
    }
    std::copy(frame.begin(), frame.end(),
              data.begin() + static_cast<std::ptrdiff_t>(f) * channel_count);
  }
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo OUTPUT_FOLDER\n");
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);

  // FSEQ v2.0, uncompressed, 32-byte header with no sparse ranges and no variable headers.
  fseq2ws2::testing::write_fseq((dir / "demo_show.fseq").string(), channel_count, frame_count,
                                make_frames(), 32, step_ms);

  std::ofstream xml(dir / "xlights_rgbeffects.xml");
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xrgb>\n  <models>\n";
  for (const auto& m : models) {
    xml << "    <model name=\"" << m.name << "\" DisplayAs=\"Single Line\" StringType=\"RGB Nodes\""
        << " StartChannel=\"" << m.start_channel << "\" parm1=\"1\" parm2=\"" << m.pixels
        << "\" parm3=\"1\"/>\n";
  }
  xml << "  </models>\n</xrgb>\n";
  std::printf("%s\n", (dir / "demo_show.fseq").string().c_str());
  return xml.good() ? 0 : 1;
}
