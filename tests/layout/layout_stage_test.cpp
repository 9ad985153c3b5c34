// The layout stage as the run calls it: its log lines, what it hands back, how it fails; and the
// guidance block.
#include "fseq2ws2/layout/layout_stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/layout/xlights_models.h"
#include "fseq_builder.h"
#include "load_failure.h"
#include "recording_host.h"

namespace fseq2ws2 {
namespace {

using testing::Bytes;
using testing::Event;
using testing::RecordingHost;

// Used both to build the file and to read it back: channel c, counted from 1, of frame f sits at
// byte 32 + 80 * f + c - 1.
constexpr std::uint16_t kDataOffset = 32;
constexpr std::uint32_t kChannels = 80;
constexpr std::uint32_t kFrames = 3;

const std::string kParsingLine = "XMLLoader: Парсинг xlights_rgbeffects.xml...";
const std::string kHeading = "\u26A0\uFE0F ОБНАРУЖЕНЫ ПРОБЛЕМЫ В МАППИНГЕ:";
const std::string kNotice =
    "\u2139\uFE0F Конвертер автоматически обнулит неактивные пиксели (защита включена).";
// The zone is named by its whole inclusive range, 45 - 43 + 1 = 3 channels, although show()
// dirties only channel 44.
const std::string kDirtyWarning =
    "\u26A0\uFE0F МОДЕЛИ 'A' \u2192 'B': обнаружены НЕнулевые значения в 3 каналах мёртвой зоны "
    "(каналы 43\u201345). Это вызовет 'зацепление' линий!";

std::string loaded_line(int count) {
  return "\u2705 XML: Загружено " + std::to_string(count) + " моделей, мёртвые зоны чистые";
}
std::string failure_line(const std::string& message) {
  return "XMLLoader: Ошибка (" + message + "). Используется линейный режим без защиты.";
}

// A (channels 1-42) and B (46-75); the dead zone 43-45 is clean unless `dirty`.
Bytes show(bool dirty) {
  Bytes frames = testing::pattern_frames(kChannels, kFrames);
  // Channels count from 1 and the buffer from 0, hence c - 1. Without this clearing the pattern
  // could leave non-zero bytes in the zone, and the clean cases would warn.
  for (std::uint32_t f = 0; f < kFrames; ++f)
    for (std::uint32_t c = 43; c <= 45; ++c) frames[f * kChannels + c - 1] = 0;
  // One byte in one frame must be enough: index 80 + 43 = 123 is channel 44 of the middle frame.
  // Frames 0 and 2 stay clean, so a check of the first frame alone would miss it.
  if (dirty) frames[1 * kChannels + 44 - 1] = 7;
  return testing::make_fseq(kChannels, kFrames, frames, kDataOffset);
}

// The caller owns this and passes it in, so the host's log can still be read after run_stage has
// thrown.
struct StageRun {
  RecordingHost host;
  LayoutOutcome outcome;
};

void run_stage(StageRun& r, const std::string& xml_file, const Bytes& file, bool auto_zero,
               std::int64_t num_leds = 30) {
  LayoutInput in{
      xml_file, file, kDataOffset, kChannels, kFrames, num_leds, parse_color_order("RGB"),
      auto_zero};
  HostGuard guarded(r.host);
  r.outcome = xlights_layout_stage().run(in, guarded);
  for (const Event& e : r.host.events) EXPECT_EQ(e.kind, Event::log) << "the stage only logs";
}

// At three channels a node, A ends at 14 * 3 = 42 and B runs from 46 to 46 + 30 - 1 = 75. On the
// strip they take LEDs 0-13 and 14-23, which leaves 24-29 of the default 30 unused.
std::string pair_layout(const testing::TempDir& dir) {
  const std::string path = dir.file("xlights_rgbeffects.xml");
  testing::write_file(path, testing::make_layout_xml({{"A", "1", "14"}, {"B", "46", "10"}}));
  return path;
}

TEST(LayoutStage, LinesAndOutcomeForEachFindingAndAutoZero) {
  struct Case {
    bool dirty, auto_zero;
    std::vector<std::string> lines;
  };
  // The notice needs both a dirty zone and auto_zero; with a clean zone auto_zero changes nothing
  // in the log.
  const std::vector<Case> cases = {
      {false, true, {kParsingLine, loaded_line(2)}},
      {false, false, {kParsingLine, loaded_line(2)}},
      {true, true, {kParsingLine, kHeading, "   " + kDirtyWarning, kNotice}},
      {true, false, {kParsingLine, kHeading, "   " + kDirtyWarning}},
  };
  testing::TempDir dir;
  const std::string xml = pair_layout(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "dirty " << c.dirty << ", auto_zero " << c.auto_zero);
    const Bytes file = show(c.dirty);
    StageRun r;
    run_stage(r, xml, file, c.auto_zero);
    EXPECT_EQ(r.host.log_lines(), c.lines);
    EXPECT_EQ(r.outcome.dead_zone_warnings,
              c.dirty ? std::vector<std::string>{kDirtyWarning} : std::vector<std::string>{});
    // The map is handed back whatever auto_zero says; the run picks the mode.
    ASSERT_TRUE(r.outcome.smart_frame);
    // Filled with 0xAA so that any byte the rule fails to write shows up, the unused tail
    // included.
    Bytes out(30 * 3, 0xAA);
    r.outcome.smart_frame(testing::frame_channels(file, kDataOffset, kChannels, 2), out);
    const std::size_t b0 = kDataOffset + 2 * kChannels + 45;  // frame 2, channel 46
    // B's first node lands on LED 14, byte 42, right behind A: the dead zone takes up no LED.
    // Source order is RGB and green goes out first, so the first two bytes are swapped.
    EXPECT_EQ(Bytes(out.begin() + 42, out.begin() + 45),
              (Bytes{file[b0 + 1], file[b0], file[b0 + 2]}));
    EXPECT_EQ(Bytes(out.begin() + 72, out.end()), Bytes(18, 0));
  }
}

TEST(LayoutStage, NoKeptModelsGiveTheCountZeroAndBlackFrames) {
  testing::TempDir dir;
  const std::string xml = dir.file("xlights_rgbeffects.xml");
  // A has no nodes and B starts below channel 1, so neither is kept. That is no failure: the load
  // counts as good and a usable frame rule still comes back.
  testing::write_file(xml, testing::make_layout_xml({{"A", "1", "0"}, {"B", "-3", "4"}}));
  const Bytes file = show(true);
  StageRun r;
  run_stage(r, xml, file, true);
  EXPECT_EQ(r.host.log_lines(), (std::vector<std::string>{kParsingLine, loaded_line(0)}));
  ASSERT_TRUE(r.outcome.smart_frame);
  Bytes out(30 * 3, 0xAA);
  r.outcome.smart_frame(testing::frame_channels(file, kDataOffset, kChannels, 0), out);
  EXPECT_EQ(out, Bytes(30 * 3, 0));
}

TEST(LayoutStage, AFailedLoadLogsItsLineAndLeavesNoFrameRule) {
  testing::TempDir dir;
  const std::string malformed = dir.file("xlights_rgbeffects.xml");
  testing::write_file(malformed, "<xrgb>\n<models>\n<model name=\"A\"\n</xrgb>");
  const std::string folder = dir.file("layouts");
  std::filesystem::create_directory(folder);
  const std::string unknown_form = dir.file("unknown_form.xml");
  testing::write_file(unknown_form, "<xrgb><model name=\"A\" StartChannel=\"?A:1\"/></xrgb>");
  // Three ways to fail: XML broken inside a tag, a folder in place of a file, and well-formed XML
  // with a StartChannel form that is not understood.
  const std::vector<std::pair<std::string, std::string>> paths = {
      {malformed, kParsingLine},
      {folder, "XMLLoader: Парсинг layouts..."},
      {unknown_form, "XMLLoader: Парсинг unknown_form.xml..."},
  };
  for (const auto& [path, parsing_line] : paths) {
    SCOPED_TRACE(path);
    StageRun r;
    run_stage(r, path, show(true), true);
    // Loads the same path again, directly, to get the exception text that the stage must quote
    // whole in its log line.
    const std::string message = load_failure(path);
    EXPECT_EQ(message.rfind("Ошибка парсинга XML: ", 0), 0u) << message;
    EXPECT_EQ(r.host.log_lines(), (std::vector<std::string>{parsing_line, failure_line(message)}));
    EXPECT_TRUE(r.outcome.dead_zone_warnings.empty());
    EXPECT_FALSE(r.outcome.smart_frame);
  }
}

TEST(LayoutStage, AFailureAfterTheCheckKeepsItsWarnings) {
  testing::TempDir dir;
  StageRun r;
  // A count of -1 gets through the load and the dead-zone check and fails only at the pixel map,
  // so the warning and the notice come out ahead of the failure line.
  run_stage(r, pair_layout(dir), show(true), true, -1);
  EXPECT_EQ(
      r.host.log_lines(),
      (std::vector<std::string>{kParsingLine, kHeading, "   " + kDirtyWarning, kNotice,
                                failure_line("Карта пикселей: отрицательное число диодов (-1)")}));
  EXPECT_EQ(r.outcome.dead_zone_warnings, std::vector<std::string>{kDirtyWarning});
  EXPECT_FALSE(r.outcome.smart_frame);
}

TEST(LayoutStage, TheFrameRuleOutlivesTheOutcomeItCameIn) {
  testing::TempDir dir;
  const Bytes file = show(false);
  FrameRule rule;
  {
    StageRun r;
    run_stage(r, pair_layout(dir), file, true);
    // Copied out before the StageRun with its host and outcome is destroyed; a rule that pointed
    // into either would dangle at the call below.
    rule = r.outcome.smart_frame;
  }
  ASSERT_TRUE(rule);
  Bytes out(30 * 3, 0xAA);
  rule(testing::frame_channels(file, kDataOffset, kChannels, 0), out);
  const std::size_t a0 = kDataOffset;
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{file[a0 + 1], file[a0], file[a0 + 2]}));
}

TEST(LayoutStage, StopsTouchingAHostThatWentAway) {
  testing::TempDir dir;
  StageRun r;
  // Fires on the first event, so the parsing line is still recorded, and nothing the stage has to
  // say after it may arrive.
  r.host.on_event = [&](const Event&) { r.host.gone = true; };
  // The stage ends by the run's own way out, so the run stops at once as well.
  EXPECT_THROW(run_stage(r, pair_layout(dir), show(true), true), HostAbandoned);
  EXPECT_EQ(r.host.log_lines(), std::vector<std::string>{kParsingLine});
}

TEST(Guidance, SeventeenLinesExactly) {
  const std::string rule(60, '=');
  // Each entry is one log call, so the first carries its own line break ahead of the rule and
  // still counts as one.
  const std::vector<std::string> expected = {
      "\n" + rule,
      "\u2139\uFE0F ИНСТРУКЦИЯ ДЛЯ xLights (защита от 'зацепления' линий):",
      rule,
      "1. Настройка моделей:",
      "   \u2022 В Layout \u2192 Model \u2192 'Gap' установите \u22651 между линиями",
      "   \u2022 ИЛИ точно рассчитайте StartChannel: конец линии N = начало линии N+1 - 1",
      "   \u2022 Пример: линия 1 (14 пикс) \u2192 каналы 1-42, линия 2 \u2192 начинать с 43",
      "",
      "2. Экспорт FSEQ:",
      "   \u2022 Sequence \u2192 Export \u2192 FSEQ",
      "   \u2022 \u2611\uFE0F ОБЯЗАТЕЛЬНО включите 'Zero out unused channels'",
      "   \u2022 \u2610 Отключите 'Compressed' для отладки (в продакшене можно включить)",
      "",
      "3. Проверка:",
      "   \u2022 После экспорта откройте FSEQ в FPP или редакторе \u2014",
      "     убедитесь, что между линиями все каналы = 0",
      rule,
  };
  RecordingHost host;
  xlights_layout_stage().log_guidance(host);
  EXPECT_EQ(host.log_lines(), expected);
  EXPECT_EQ(host.events.size(), expected.size());
}

}  // namespace
}  // namespace fseq2ws2
