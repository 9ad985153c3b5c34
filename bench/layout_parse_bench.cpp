// Reading a large xLights layout file: a generated file of about 5 MB in the shape xLights
// writes (models with a few dozen attributes and a controller child each, view objects,
// settings), against reading the same bytes from disk in this run.
//
//   layout_parse_bench [--megabytes N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_util.h"
#include "files.h"
#include "fseq_reader.h"
#include "xlights_models.h"

using namespace fseq2ws2;

namespace {

std::string model_element(int i, std::int64_t start) {
  return "    <model name=\"Line " + std::to_string(i) +
         "\" DisplayAs=\"Single Line\" StringType=\"RGB Nodes\" Antialias=\"1\" "
         "PixelSize=\"2\" Transparency=\"0\" LayoutGroup=\"Default\" SourceVersion=\"2024.01\" "
         "parm1=\"1\" parm2=\"50\" parm3=\"1\" Dir=\"L\" StartSide=\"B\" StartChannel=\"" +
         std::to_string(start) +
         "\" WorldPosX=\"132.830185\" WorldPosY=\"332.494720\" WorldPosZ=\"0.000000\" "
         "ScaleX=\"1.000000\" ScaleY=\"1.000000\" ScaleZ=\"1.000000\" RotateX=\"0.000000\" "
         "RotateY=\"0.000000\" RotateZ=\"0.000000\" X2=\"880.167664\" Y2=\"-9.392059\" "
         "Z2=\"0.000000\" Controller=\"Main\" versionNumber=\"8\">\n"
         "      <ControllerConnection Port=\"" +
         std::to_string(1 + i % 16) + "\" Protocol=\"ws2811\"/>\n    </model>\n";
}

std::string layout_text(std::size_t bytes, int& models) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xrgb>\n  <models type=\"rgb_effects\">\n";
  const std::string tail =
      "  </models>\n  <view_objects>\n    <view_object name=\"Gridlines\" "
      "DisplayAs=\"Gridlines\"/>\n"
      "  </view_objects>\n  <settings>\n    <xlightsVersion value=\"2024.01\"/>\n  </settings>\n"
      "</xrgb>\n";
  models = 0;
  while (xml.size() + tail.size() < bytes) {
    xml += model_element(models, 1 + static_cast<std::int64_t>(models) * 153);
    ++models;
  }
  return xml + tail;
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = 5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--megabytes") && i + 1 < argc) megabytes = std::stod(argv[++i]);
  }
  int models = 0;
  const std::string xml = layout_text(static_cast<std::size_t>(megabytes * (1 << 20)), models);
  const std::string path = bench::bench_dir() + "/xlights_rgbeffects.xml";
  bench::write_bytes(path, reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());

  double read = 1e30, parse = 1e30;
  std::size_t kept = 0;
  for (int r = 0; r < 5; ++r) {
    read = std::min(read, bench::time_once([&] { (void)read_whole_file(path); }));
    parse = std::min(parse, bench::time_once([&] { kept = parse_xlights_models(path).size(); }));
  }
  std::printf("layout parse: %.1f MB, %d model elements (%zu kept)\n", xml.size() / 1048576.0,
              models, kept);
  std::printf("  read the bytes   %8.2f ms\n", read * 1e3);
  std::printf(
      "  parse the models %8.2f ms   (target: well under 1000 ms)   ratio to read %5.1f x\n",
      parse * 1e3, parse / read);
  return 0;
}
