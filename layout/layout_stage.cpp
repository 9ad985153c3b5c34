#include "fseq2ws2/layout/layout_stage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>

#include "dead_zones.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/system.h"
#include "fseq2ws2/conversion/host_guard.h"
#include "fseq2ws2/formats/fseq_reader.h"
#include "fseq2ws2/layout/layout_summary.h"
#include "fseq2ws2/layout/placement.h"
#include "fseq2ws2/layout/strip.h"
#include "fseq2ws2/layout/xlights_models.h"
#include "guidance.h"
#include "pixel_map.h"

namespace fseq2ws2 {

namespace {

// The texts stay one line each, as the user reads them (the formatter counts bytes, not letters).
// clang-format off
constexpr char kParsingLine[] = "XMLLoader: Парсинг {}...";
constexpr char kProblemsHeading[] = "⚠️ ОБНАРУЖЕНЫ ПРОБЛЕМЫ В МАППИНГЕ:";
constexpr char kWarningLine[] = "   {}";
constexpr char kProtectionNotice[] = "ℹ️ Конвертер автоматически обнулит неактивные пиксели (защита включена).";
constexpr char kLoadedLine[] = "✅ XML: Загружено {} моделей, мёртвые зоны чистые";
constexpr char kFailureLine[] = "XMLLoader: Ошибка ({}). Используется линейный режим без защиты.";
// clang-format on

// What the frame rule needs for the rest of the run: the placed models, the map that points
// into their intervals, and the source positions worked out from the map. Shared, so copies of
// the rule keep the map's pointers valid.
struct SmartLayout {
  Placement placement;
  Strip strip;
  PixelMap pixel_map;
  SmartFrameRule rule;

  SmartLayout(Placement placed, bool wiring, std::int64_t num_leds)
      : placement(std::move(placed)),
        strip(lay_strip(placement, wiring)),
        pixel_map(strip_pixel_map(strip, placement, num_leds)),
        rule(pixel_map, strip.looks) {}
  SmartLayout(const SmartLayout&) = delete;  // the map points into this very placement
  SmartLayout& operator=(const SmartLayout&) = delete;
};

// `host` is the run's guard: a host that went away during a line ends the stage by HostAbandoned.
void log_line(Host& host, std::string_view text) { host.log_msg(text); }

// The file's bytes the dead-zone check reads: its frames up to the last model's end channel
// in each of the frames it examines, and never past a frame's channels.
ByteView dead_zone_bytes(const LayoutInput& input, const std::vector<ModelRecord>& occupied) {
  if (!input.data_up_to) return input.data;
  std::uint64_t reach = 0;
  for (const ModelRecord& m : occupied) {
    reach = std::max(reach, static_cast<std::uint64_t>(std::max<std::int64_t>(m.end_channel, 0)));
  }
  reach = std::min<std::uint64_t>(reach, input.channel_count);
  const std::int64_t examined =
      std::clamp<std::int64_t>(input.frame_count, 0, dead_zone_frames_examined);
  if (examined == 0) return input.data_up_to(input.data_offset);
  const std::uint64_t last =
      frame_start(input.data_offset, input.channel_count, static_cast<std::uint64_t>(examined - 1));
  return input.data_up_to(last > UINT64_MAX - reach ? UINT64_MAX : last + reach);
}

void run_steps(const LayoutInput& input, const std::string& controller, bool wiring, Host& host,
               LayoutOutcome& outcome) {
  log_line(host,
           fmt::format(kParsingLine, sys::path_string(sys::to_path(input.xml_file).filename())));
  try {
    Placement placement = place_models(read_layout_file(input.xml_file));
    if (!controller.empty()) placement.keep_controller(controller);
    if (const std::string why = placement_failure(placement, controller); !why.empty()) {
      throw Error(why);
    }
    for (const std::string& line : placement_summary(placement, controller)) {
      log_line(host, line);
    }
    const std::vector<ModelRecord> occupied = placement.occupied_records();
    // Laid out before the dead-zone check, so that its lines come with the placement's; a
    // negative LED count fails the stage only after the check, as the map is built there.
    const Strip strip = lay_strip(placement, wiring);
    for (const std::string& line :
         strip_summary(placement, strip, std::max<std::int64_t>(input.num_leds, 0),
                       input.channel_count, wiring)) {
      log_line(host, line);
    }
    outcome.dead_zone_warnings =
        validate_dead_zones(occupied, dead_zone_bytes(input, occupied), input.data_offset,
                            input.channel_count, input.frame_count);
    if (!outcome.dead_zone_warnings.empty()) {
      log_line(host, kProblemsHeading);
      for (const std::string& warning : outcome.dead_zone_warnings) {
        log_line(host, fmt::format(kWarningLine, warning));
      }
      if (input.auto_zero) log_line(host, kProtectionNotice);
    } else {
      log_line(host, fmt::format(kLoadedLine, strip_model_count(placement)));
    }
    // Built even with auto_zero off: the run, not the stage, decides the mode.
    auto layout = std::make_shared<const SmartLayout>(std::move(placement), wiring, input.num_leds);
    // A frame of all the header's channels is whole; a shorter one is the last of a file cut
    // short.
    outcome.smart_frame = [layout, order = input.color_order, channels = input.channel_count](
                              ByteView frame, std::span<std::uint8_t> out) {
      layout->rule(frame, order, out, frame.size() >= channels);
    };
  } catch (const std::exception& e) {
    // The run goes on linearly; warnings found before the failure still bring the guidance.
    outcome.smart_frame = nullptr;
    log_line(host, fmt::format(kFailureLine, e.what()));
  }
}

}  // namespace

LayoutOutcome XlightsLayoutStage::run(const LayoutInput& input, HostGuard& host) const {
  LayoutOutcome outcome;
  run_steps(input, controller_, wiring_, host, outcome);
  return outcome;
}

void XlightsLayoutStage::log_guidance(Host& host) const { fseq2ws2::log_guidance(host); }

const LayoutStage& xlights_layout_stage() {
  static const XlightsLayoutStage stage;
  return stage;
}

}  // namespace fseq2ws2
