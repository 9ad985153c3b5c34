// Whole runs with a layout file: the stage's lines in their place, the mode word, the totals and
// the guidance block at the end, and what the LEDs show in the written file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fseq2ws2/conversion/run.h"
#include "fseq2ws2/layout/layout_stage.h"
#include "fseq_builder.h"
#include "fseq_compress.h"
#include "recording_host.h"

namespace fseq2ws2 {
namespace {

using testing::Bytes;
using testing::Event;
using testing::RecordingHost;

constexpr std::uint32_t kChannels = 80;
constexpr std::uint32_t kFrames = 3;

const std::string kWarningLine =
    "   \u26A0\uFE0F МОДЕЛИ 'A' \u2192 'B': обнаружены НЕнулевые значения в 3 каналах мёртвой "
    "зоны (каналы 43\u201345). Это вызовет 'зацепление' линий!";
const std::string kNotice =
    "\u2139\uFE0F Конвертер автоматически обнулит неактивные пиксели (защита включена).";

enum class Layout { dirty, clean, rejected };

struct RunCase {
  const char* title;
  Layout layout;
  bool auto_zero;
  std::vector<std::string> stage_lines;
  const char* mode_word;
  bool guidance;
};

std::vector<std::string> guidance_lines() {
  RecordingHost h;
  xlights_layout_stage().log_guidance(h);
  return h.log_lines();
}

// 30 LEDs over A (channels 1-42) and B (46-75); the dead zone 43-45 is zero but for a 7 in
// channel 44 of frame 1 when dirty.
Bytes show_frames(bool dirty) {
  Bytes frames = testing::pattern_frames(kChannels, kFrames);
  for (std::uint32_t f = 0; f < kFrames; ++f)
    for (std::uint32_t c = 43; c <= 45; ++c) frames[f * kChannels + c - 1] = 0;
  if (dirty) frames[1 * kChannels + 44 - 1] = 7;
  return frames;
}

std::uint32_t rgb_at(const Bytes& frames, std::uint32_t f, std::uint32_t channel) {
  const std::size_t p = f * kChannels + channel - 1;
  return frames[p] << 16 | frames[p + 1] << 8 | frames[p + 2];
}

TEST(RunWithLayout, LogModeFileAndGuidanceInOrder) {
  const std::string parsing = "XMLLoader: Парсинг xlights_rgbeffects.xml...";
  const std::string heading = "\u26A0\uFE0F ОБНАРУЖЕНЫ ПРОБЛЕМЫ В МАППИНГЕ:";
  const std::string rejected =
      "XMLLoader: Ошибка (ни одна модель не размещена: рядом с раскладкой нет файла "
      "xlights_networks.xml). Используется линейный режим без защиты.";
  const std::vector<RunCase> cases = {
      {"dirty dead zone, protection on",
       Layout::dirty,
       true,
       {parsing, heading, kWarningLine, kNotice},
       "умный (с защитой)",
       true},
      {"dirty dead zone, protection off",
       Layout::dirty,
       false,
       {parsing, heading, kWarningLine},
       "линейный",
       true},
      {"clean layout",
       Layout::clean,
       true,
       {parsing, "\u2705 XML: Загружено 2 моделей, мёртвые зоны чистые"},
       "умный (с защитой)",
       false},
      {"the real layout file of a newer xLights, without its networks file",
       Layout::rejected,
       true,
       {parsing, rejected},
       "линейный",
       false},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.title);
    testing::TempDir dir;
    const Bytes frames = show_frames(c.layout == Layout::dirty);
    const std::string fseq = dir.file("show.fseq");
    testing::write_file(fseq, testing::make_fseq(kChannels, kFrames, frames));
    std::string xml = dir.file("xlights_rgbeffects.xml");
    testing::write_file(xml, testing::make_layout_xml({{"A", "1", "14"}, {"B", "46", "10"}}));
    if (c.layout == Layout::rejected)
      xml = std::string(FSEQ2WS2_REAL_DIR) + "/xlights_rgbeffects.xml";

    RecordingHost host;
    host.settings.fseq_path = fseq;
    host.settings.xml_path = " " + xml + " ";
    host.settings.num_leds = "30";
    host.settings.auto_zero = c.auto_zero;
    std::ostringstream trace;
    convert(host, &xlights_layout_stage(), trace);

    const std::vector<std::string> log = host.log_lines();
    std::vector<std::string> head = {
        "📥 Чтение show.fseq...",
        "ℹ️ Автоматически: 3 кадров из заголовка FSEQ",
        "ℹ️ Шаг кадра: 25 мс (40 кадров/с)"};
    head.insert(head.end(), c.stage_lines.begin(), c.stage_lines.end());
    head.push_back("🎬 Извлечение 3 кадров...");
    head.push_back(std::string("✅ Извлечено 3 кадров (режим: ") + c.mode_word + ")");
    head.push_back("💾 Режим одного контроллера");
    ASSERT_GE(log.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + head.size()), head);

    const std::string totals =
        "\n🎉 Готово! Создано 1 файлов, общий размер: " +
        std::to_string(std::filesystem::file_size(dir.file("show_ws2.bin"))) + " байт";
    std::vector<std::string> tail = {totals};
    if (c.guidance) {
      const auto g = guidance_lines();
      tail.insert(tail.end(), g.begin(), g.end());
    }
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - tail.size(), log.end()), tail);
    EXPECT_EQ(std::count(log.begin(), log.end(), totals), 1);

    // The closing box comes after the last log line.
    const auto last_log = std::find_if(host.events.rbegin(), host.events.rend(),
                                       [](const Event& e) { return e.kind == Event::log; });
    const auto info = std::find_if(host.events.rbegin(), host.events.rend(),
                                   [](const Event& e) { return e.kind == Event::info; });
    ASSERT_NE(info, host.events.rend());
    EXPECT_LT(info - host.events.rbegin(), last_log - host.events.rbegin());

    // LED 14: B's first pixel in smart mode, the dead zone in linear mode; LEDs 24 and 25 have no
    // model pixel and are black in smart mode only.
    const testing::Ws2File ws2 = testing::read_ws2(dir.file("show_ws2.bin"));
    ASSERT_EQ(ws2.frame_count, kFrames);
    const bool smart = std::string(c.mode_word) == "умный (с защитой)";
    for (std::uint32_t f = 0; f < kFrames; ++f) {
      SCOPED_TRACE(::testing::Message() << "frame " << f);
      EXPECT_EQ(ws2.rgb(f, 14), rgb_at(frames, f, smart ? 46 : 43));
      EXPECT_EQ(ws2.rgb(f, 24), smart ? 0u : rgb_at(frames, f, 73));
      EXPECT_EQ(ws2.rgb(f, 25), smart ? 0u : rgb_at(frames, f, 76));
    }
  }
}

// A compressed show is read a few megabytes of frames at a time, not decoded whole: the written
// file, the log and the boxes are those of the same show stored plain. The frames are large
// enough for several batches; a model lying past the frame's channels reads the frame after its
// own (the batches must carry it); dead zones are dirty in the last frame examined. (With fewer
// frames converted than the file holds, such a model's last frame differs: read plain, the file
// has the next frame, decoded it does not; so that case has its models inside the frame.)
TEST(RunWithLayout, ACompressedShowGivesWhatItsPlainFormGives) {
  constexpr std::uint32_t channels = 30000, frames = 600;
  Bytes stored = testing::pattern_frames(channels, frames);
  for (std::uint32_t f = 0; f < frames; ++f)
    for (std::uint32_t c = 3001; c <= 29500; ++c) stored[std::size_t{f} * channels + c - 1] = 0;
  stored[19 * std::size_t{channels} + 5000] = 9;
  const std::string past_the_frame =
      testing::make_layout_xml({{"A", "1", "1000"}, {"B", "29501", "300"}});
  const std::string inside_the_frame =
      testing::make_layout_xml({{"A", "1", "1000"}, {"B", "29501", "166"}});
  struct Case {
    const char* title;
    const std::string& layout;
    const char* leds;
    bool auto_zero;
    const char* frames;
  };
  const Case cases[] = {{"smart mode", past_the_frame, "1300", true, "0"},
                        {"smart mode, fewer frames", inside_the_frame, "1166", true, "333"},
                        {"protection off: linear mode", past_the_frame, "1300", false, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<std::vector<std::string>> logs;
    std::vector<Bytes> written;
    for (const bool compressed : {false, true}) {
      testing::TempDir dir;
      const std::string fseq = dir.file("show.fseq");
      testing::write_file(fseq, compressed
                                    ? testing::make_compressed_fseq(
                                          channels, frames, stored,
                                          {.block_starts = testing::block_starts_every(frames, 70)})
                                    : testing::make_fseq(channels, frames, stored));
      const std::string xml = dir.file("xlights_rgbeffects.xml");
      testing::write_file(xml, c.layout);
      RecordingHost host;
      host.settings.fseq_path = fseq;
      host.settings.xml_path = xml;
      host.settings.num_leds = c.leds;
      host.settings.frame_count_override = c.frames;
      host.settings.auto_zero = c.auto_zero;
      std::ostringstream trace;
      convert(host, &xlights_layout_stage(), trace);
      ASSERT_FALSE(host.boxes().empty());
      EXPECT_EQ(host.boxes().back().title, "Успех");
      logs.push_back(host.log_lines());
      written.push_back(testing::read_file(dir.file("show_ws2.bin")));
    }
    EXPECT_EQ(logs[1], logs[0]);
    EXPECT_TRUE(written[1] == written[0]);
    // The dirty dead zone was seen, and LED 1000 is B's first pixel: channels 29501-29503.
    EXPECT_NE(std::find_if(logs[0].begin(), logs[0].end(),
                           [](const std::string& l) { return l.find("'A' → 'B'") != l.npos; }),
              logs[0].end());
  }
}

TEST(RunWithLayout, AResampledSmartShowShowsTheFramesCurrentAtEachTime) {
  // Six 25 ms frames at 50 ms: ceil(6 x 25 / 50) = 3 frames, those at 0, 50 and 100 ms.
  constexpr std::uint32_t frames = 6;
  const Bytes stored = testing::pattern_frames(kChannels, frames);
  const std::vector<std::uint32_t> shown = {0, 2, 4};
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    testing::TempDir dir;
    const std::string fseq = dir.file("show.fseq");
    testing::write_file(fseq, compressed ? testing::make_compressed_fseq(kChannels, frames, stored,
                                                                         {.block_starts = {0, 3}})
                                         : testing::make_fseq(kChannels, frames, stored));
    const std::string xml = dir.file("xlights_rgbeffects.xml");
    testing::write_file(xml, testing::make_layout_xml({{"A", "1", "14"}, {"B", "46", "10"}}));
    std::vector<testing::Ws2File> written;
    for (const std::uint32_t step : {0u, 50u}) {
      RecordingHost host;
      host.settings.fseq_path = fseq;
      host.settings.xml_path = xml;
      host.settings.num_leds = "30";
      host.settings.step_ms = step;
      std::ostringstream trace;
      convert(host, &xlights_layout_stage(), trace);
      ASSERT_FALSE(host.boxes().empty());
      ASSERT_EQ(host.boxes().back().title, "Успех");
      const auto lines = host.log_lines();
      EXPECT_NE(std::find(lines.begin(), lines.end(),
                          "✅ Извлечено " + std::to_string(step ? 3 : frames) +
                              " кадров (режим: умный (с защитой))"),
                lines.end());
      written.push_back(testing::read_ws2(dir.file("show_ws2.bin")));
    }
    ASSERT_EQ(written[1].frame_count, shown.size());
    for (std::size_t k = 0; k < shown.size(); ++k)
      for (std::size_t l = 0; l < 30; ++l)
        EXPECT_EQ(written[1].rgb(k, l), written[0].rgb(shown[k], l)) << k << " " << l;
  }
}

TEST(RunWithLayout, WarningsStayButNoGuidanceWhenTheRunFailsLater) {
  testing::TempDir dir;
  const std::string fseq = dir.file("show.fseq");
  testing::write_file(fseq, testing::make_fseq(kChannels, kFrames, show_frames(true)));
  const std::string xml = dir.file("xlights_rgbeffects.xml");
  testing::write_file(xml, testing::make_layout_xml({{"A", "1", "14"}, {"B", "46", "10"}}));
  RecordingHost host;
  host.settings.fseq_path = fseq;
  host.settings.xml_path = xml;
  host.settings.num_leds = "30";
  host.settings.segments = "10, 10";
  std::ostringstream trace;
  convert(host, &xlights_layout_stage(), trace);

  const std::vector<std::string> log = host.log_lines();
  EXPECT_EQ(std::count(log.begin(), log.end(), kWarningLine), 1);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("\n❌ ОШИБКА: Ошибка парсинга сегментов: ", 0), 0u) << log.back();
  const auto g = guidance_lines();
  EXPECT_EQ(std::find(log.begin(), log.end(), g[1]), log.end());
}

TEST(RunWithLayout, AnOutputThatIsTheLayoutOrItsNetworksFileStopsTheRun) {
  for (const char* input : {"xlights_rgbeffects.xml", "xlights_networks.xml"}) {
    SCOPED_TRACE(input);
    testing::TempDir dir;
    const std::string fseq = dir.file("show.fseq");
    testing::write_file(fseq, testing::make_fseq(kChannels, kFrames, show_frames(false)));
    const std::string xml = dir.file("xlights_rgbeffects.xml");
    testing::write_file(xml, testing::make_layout_xml({{"A", "1", "14"}, {"B", "46", "10"}}));
    testing::write_file(dir.file("xlights_networks.xml"), std::string("<Networks/>"));
    const Bytes kept = testing::read_file(dir.file(input));
    std::filesystem::create_hard_link(dir.file(input), dir.file("show_ws2.bin"));
    RecordingHost host;
    host.settings.fseq_path = fseq;
    host.settings.xml_path = xml;
    host.settings.num_leds = "30";
    std::ostringstream trace;
    const RunOutcome outcome = convert(host, &xlights_layout_stage(), trace);
    EXPECT_EQ(outcome.failure, "Файл «" + dir.file("show_ws2.bin") +
                                   "» не записан: это тот же файл, что и входной файл «" +
                                   dir.file(input) +
                                   "», и запись заменила бы его. Переименуйте или переместите "
                                   "один из них");
    EXPECT_EQ(testing::read_file(dir.file(input)), kept);
    EXPECT_EQ(testing::names_in(dir.path()).size(), 4u);
  }
}

}  // namespace
}  // namespace fseq2ws2

namespace fseq2ws2 {
namespace {

TEST(RunWithLayout, ALongSmartShowLightsEachLedFromItsModelPartAfterPart) {
  // 1200 frames of 3072 LEDs are 11 MB of strip frames, made by the frame rule in several parts.
  // Model A (3000 pixels from channel 301) lights LEDs 0-2999 from its channels; the 72 LEDs
  // after it are black. 200 colours and black: every palette is exact.
  constexpr std::uint32_t channels = 9600, frames = 1200;
  Bytes stored(std::size_t{channels} * frames);
  for (std::uint32_t f = 0; f < frames; ++f) {
    for (std::uint32_t c = 0; c + 2 < channels; c += 3) {
      const std::uint32_t k = (c / 3 + f) % 200;
      std::uint8_t* p = stored.data() + std::size_t{f} * channels + c;
      p[0] = static_cast<std::uint8_t>(k + 30), p[1] = static_cast<std::uint8_t>(250 - k);
      p[2] = static_cast<std::uint8_t>(k * 3);
    }
  }
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "zstd" : "plain");
    testing::TempDir dir;
    const std::string fseq = dir.file("long.fseq");
    testing::write_file(fseq, compressed
                                  ? testing::make_compressed_fseq(
                                        channels, frames, stored,
                                        {.block_starts = testing::block_starts_every(frames, 111)})
                                  : testing::make_fseq(channels, frames, stored));
    const std::string xml = dir.file("xlights_rgbeffects.xml");
    testing::write_file(xml, testing::make_layout_xml({{"A", "301", "3000"}}));
    RecordingHost host;
    host.settings.fseq_path = fseq;
    host.settings.xml_path = xml;
    host.settings.num_leds = "3072";
    std::ostringstream trace;
    convert(host, &xlights_layout_stage(), trace);
    ASSERT_EQ(host.boxes().back().title, "Успех") << host.boxes().back().text;
    const testing::Ws2File w = testing::read_ws2(dir.file("long_ws2.bin"));
    ASSERT_EQ(w.frame_count, frames);
    for (std::uint32_t f = 0; f < frames; ++f) {
      for (std::uint32_t l = 0; l < 3072; ++l) {
        const std::uint8_t* p = stored.data() + std::size_t{f} * channels + 300 + 3 * l;
        const std::uint32_t want = l < 3000 ? std::uint32_t{p[0]} << 16 | p[1] << 8 | p[2] : 0;
        ASSERT_EQ(w.rgb(f, l), want) << "frame " << f << ", LED " << l;
      }
    }
  }
}

}  // namespace
}  // namespace fseq2ws2

namespace fseq2ws2 {
namespace {

TEST(RunWithLayout, ACompressedShowWhoseFramesWouldStartPastItsEndIsBlack) {
  // An index of spare entries only, and a data offset past the end of the file: no frame is
  // stored, so every LED is black, and the dead-zone check reads nothing beyond the file.
  Bytes file =
      testing::make_compressed_fseq(90, 4, testing::pattern_frames(90, 4), {.block_starts = {}});
  file[4] = 0x60, file[5] = 0xea;  // data offset 60,000
  testing::TempDir dir;
  const std::string fseq = dir.file("empty.fseq");
  testing::write_file(fseq, file);
  const std::string xml = dir.file("xlights_rgbeffects.xml");
  testing::write_file(xml, testing::make_layout_xml({{"A", "1", "10"}, {"B", "40", "10"}}));
  RecordingHost host;
  host.settings.fseq_path = fseq;
  host.settings.xml_path = xml;
  host.settings.num_leds = "20";
  std::ostringstream trace;
  convert(host, &xlights_layout_stage(), trace);
  ASSERT_EQ(host.boxes().back().title, "Успех") << host.boxes().back().text;
  const testing::Ws2File w = testing::read_ws2(dir.file("empty_ws2.bin"));
  ASSERT_EQ(w.frame_count, 4u);
  for (std::uint32_t f = 0; f < 4; ++f)
    for (std::uint32_t l = 0; l < 20; ++l) EXPECT_EQ(w.rgb(f, l), 0u);
}

}  // namespace
}  // namespace fseq2ws2

namespace fseq2ws2 {
namespace {

TEST(RunWithLayout, AFrameTheFileEndsInsideReadsAlikeCompressedOrPlain) {
  // 12 frames of 90 channels announced, 7 whole frames and 44 channels of the 8th stored: the
  // file ends inside the pixel at channels 43-45 of frame 7. Model A covers it. Compressed or
  // plain, that frame is the one the file ends inside, not a whole frame with black after it.
  const Bytes all = testing::pattern_frames(90, 8);
  const Bytes stored(all.begin(), all.begin() + 90 * 7 + 44);
  std::vector<Bytes> written;
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "zstd" : "plain");
    testing::TempDir dir;
    const std::string fseq = dir.file("cut.fseq");
    testing::write_file(
        fseq, compressed ? testing::make_compressed_fseq(90, 12, stored, {.block_starts = {0, 5}})
                         : testing::make_fseq(90, 12, stored));
    const std::string xml = dir.file("xlights_rgbeffects.xml");
    testing::write_file(xml, testing::make_layout_xml({{"A", "1", "30"}}));
    RecordingHost host;
    host.settings.fseq_path = fseq;
    host.settings.xml_path = xml;
    host.settings.num_leds = "30";
    std::ostringstream trace;
    convert(host, &xlights_layout_stage(), trace);
    ASSERT_EQ(host.boxes().back().title, "Успех") << host.boxes().back().text;
    written.push_back(testing::read_file(dir.file("cut_ws2.bin")));
  }
  EXPECT_TRUE(written[0] == written[1]);
}

}  // namespace
}  // namespace fseq2ws2
