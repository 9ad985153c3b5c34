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

WrittenFile run_output_stage(HostGuard& host, int n, const Segment& segment,
                             bool is_multi_controller, const GrbFrames& all_grb_frames,
                             const OutputNaming& naming) {
  const std::int64_t seg_size = segment.size();
  host.log_msg(fmt::format("\n🔧 Сегмент {}: диоды {}–{} ({} шт.)", n, segment.start_led,
                           segment.end_led, seg_size));

  // The cut is a view into the whole-strip frames; parse_segments guarantees it lies inside them.
  SegmentView view{&all_grb_frames, static_cast<std::size_t>(segment.start_led),
                   static_cast<std::size_t>(seg_size)};

  host.log_msg("🎨 Квантование палитры (Median Cut)...");
  PaletteResult palette;
  std::string method;
  std::string refusal;
  try {
    SmartPalette smart = build_smart_palette(view);
    if (smart.palette) {
      palette = std::move(*smart.palette);
      method = fmt::format("Median Cut ({})", quantizer_name);
    } else {
      refusal = std::move(smart.refusal);
    }
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  if (!refusal.empty()) {
    // Whatever stops the quantiser, the segment is still written, with the first-come palette.
    host.log_msg(fmt::format("⚠️ Fallback: {}", refusal));
    palette = build_palette_fallback(view);
    method = fallback_label;
  }

  const std::string file_name = is_multi_controller ? fmt::format("{}_c{}.bin", naming.base_name, n)
                                                    : fmt::format("{}_ws2.bin", naming.base_name);
  const std::string out_path =
      naming.output_dir.empty() ? file_name
                                : (std::filesystem::path(naming.output_dir) / file_name).string();
  // A window closed during the last refresh means no further file may be written.
  host.check();
  write_ws2(out_path, static_cast<std::uint32_t>(seg_size),
            static_cast<std::uint32_t>(view.frame_count()), palette.palette_rgb, palette.indices);

  host.log_msg(fmt::format("✅ {}: {} LED, {} кадров, {} цветов → 256 ({})", file_name, seg_size,
                           view.frame_count(), palette.unique_colors, method));
  return {out_path, ws2_header_size + palette.indices.size()};
}

}  // namespace fseq2ws2
