#include "output_stage.h"

#include <fmt/format.h>

#include <filesystem>

#include "error.h"
#include "palette.h"
#include "quantizer.h"
#include "ws2_encoder.h"

namespace fseq2ws2 {

namespace {
constexpr const char* fallback_label = "Fallback (первые 256 цветов)";
}

OutputNaming output_naming(const std::string& fseq_path) {
  const std::filesystem::path p(fseq_path);
  return {p.stem().string(), p.parent_path().string()};
}

std::string run_output_stage(RunLog& log, int n, const Segment& segment, bool is_multi_controller,
                             const GrbFrames& all_grb_frames, const OutputNaming& naming) {
  const std::int64_t seg_size = segment.size();
  log.log(fmt::format("\n🔧 Сегмент {}: диоды {}–{} ({} шт.)", n, segment.start_led, segment.end_led,
                      seg_size));

  // The cut is a view into the whole-strip frames; parse_segments guarantees it lies inside them.
  SegmentView view{&all_grb_frames, static_cast<std::size_t>(segment.start_led),
                   static_cast<std::size_t>(seg_size)};

  log.log("🎨 Квантование палитры (Median Cut)...");
  PaletteResult palette;
  std::string method;
  try {
    palette = build_smart_palette(view);
    method = fmt::format("Median Cut ({})", quantizer_name);
  } catch (const std::exception& e) {
    // Whatever stops the quantiser, the segment is still written, with the first-come palette.
    log.log(fmt::format("⚠️ Fallback: {}", e.what()));
    palette = build_palette_fallback(view);
    method = fallback_label;
  }

  const std::string file_name = is_multi_controller ? fmt::format("{}_c{}.bin", naming.base_name, n)
                                                    : fmt::format("{}_ws2.bin", naming.base_name);
  const std::string out_path =
      naming.output_dir.empty() ? file_name
                                : (std::filesystem::path(naming.output_dir) / file_name).string();
  // A window closed during the last refresh means no further file may be written.
  log.check();
  write_ws2(out_path, static_cast<std::uint32_t>(seg_size),
            static_cast<std::uint32_t>(view.frame_count()), palette.palette_rgb, palette.indices);

  log.log(fmt::format("✅ {}: {} LED, {} кадров, {} цветов → 256 ({})", file_name, seg_size,
                      view.frame_count(), palette.unique_colors, method));
  return out_path;
}

}  // namespace fseq2ws2
