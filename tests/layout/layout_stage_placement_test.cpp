// The layout stage on layouts of the newer kind: what the log says about models left out of the
// strip or not placed, that channels of models that are no LEDs are no dead zone, and when the
// load counts as failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fseq2ws2/layout/layout_stage.h"
#include "fseq2ws2/layout/layout_summary.h"
#include "fseq2ws2/layout/placement.h"
#include "fseq2ws2/layout/xlights_models.h"
#include "fseq_builder.h"
#include "recording_host.h"

namespace fseq2ws2 {
namespace {

using testing::Bytes;

constexpr std::uint16_t kDataOffset = 32;
constexpr std::uint32_t kChannels = 60;
constexpr std::uint32_t kFrames = 2;

struct StageResult {
  std::vector<std::string> log;
  LayoutOutcome outcome;
};

StageResult run_stage(const std::string& layout_body, const Bytes& fseq, std::int64_t leds = 8,
                      const std::string& controller = {}, const std::string& networks = {}) {
  testing::TempDir dir;
  const std::string xml = dir.file("xlights_rgbeffects.xml");
  testing::write_file(xml, "<xrgb><models>" + layout_body + "</models></xrgb>");
  if (!networks.empty()) testing::write_file(dir.file("xlights_networks.xml"), networks);
  testing::RecordingHost host;
  const XlightsLayoutStage stage(controller);
  LayoutInput in{xml, fseq, kDataOffset, kChannels, kFrames, leds, parse_color_order("GRB"), true};
  HostGuard guarded(host);
  StageResult r{{}, stage.run(in, guarded)};
  r.log = host.log_lines();
  return r;
}

// Frames whose every channel is non-zero, so any dead zone examined is dirty.
Bytes busy_show() {
  Bytes frames(kChannels * kFrames);
  for (std::size_t i = 0; i < frames.size(); ++i)
    frames[i] = static_cast<std::uint8_t>(1 + i % 250);
  return testing::make_fseq(kChannels, kFrames, frames, kDataOffset);
}

TEST(LayoutStagePlacement, ModelsThatAreNoLedsFillTheirChannelsButTakeNoLed) {
  // A: channels 1-6 (2 pixels); W: a two-string single-colour line, channels 7-8; B: 9-14.
  const std::string body =
      "<model name=\"A\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"2\" StartChannel=\"1\"/>"
      "<model name=\"W\" DisplayAs=\"Single Line\" parm1=\"2\" parm2=\"50\" "
      "StringType=\"Single Color White\" StartChannel=\"&gt;A:1\"/>"
      "<model name=\"B\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"2\" StartChannel=\"@W:3\"/>";
  const Bytes fseq = busy_show();
  const StageResult r = run_stage(body, fseq);
  // The formatter counts the bytes of emoji texts, not letters: the texts stay as written.
  // clang-format off
  EXPECT_EQ(r.log, (std::vector<std::string>{
                       "XMLLoader: Парсинг xlights_rgbeffects.xml...",
                       "ℹ️ В ленте 2 модели из 3",
                       "ℹ️ Не RGB-пиксели, в ленту не входят: 1 модель — одноцветная: "
                       "'W'",
                       "✅ XML: Загружено 2 моделей, мёртвые зоны чистые",
                   }));
  // clang-format on
  ASSERT_TRUE(r.outcome.smart_frame);
  Bytes out(8 * 3, 0xAA);
  r.outcome.smart_frame(testing::frame_channels(fseq, kDataOffset, kChannels, 0), out);
  Bytes expected(8 * 3, 0);
  for (int c = 0; c < 6; ++c) expected[c] = fseq[kDataOffset + c];          // A, channels 1-6
  for (int c = 0; c < 6; ++c) expected[6 + c] = fseq[kDataOffset + 8 + c];  // B, channels 9-14
  EXPECT_EQ(out, expected);
}

TEST(LayoutStagePlacement, TheLogSaysHowTheStripDiffersFromTheFileAndTheFrameShowsIt) {
  // A: 2 GRB-stored nodes, channels 1-6; B: 2 nodes, 7-12, a null pixel first and half
  // brightness; a second "A" (13-18) is not placed; P: 2 nodes on 58-63, past the 60 channels.
  const std::string body =
      "<model name=\"A\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"2\" "
      "StringType=\"GRB Nodes\" StartChannel=\"1\"/>"
      "<model name=\"B\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"2\" StartChannel=\"7\">"
      "<ControllerConnection Port=\"2\" Protocol=\"ws2811\" nullNodes=\"1\" Brightness=\"50\"/>"
      "</model>"
      "<model name=\" A \" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"2\" StartChannel=\"13\"/>"
      "<model name=\"P\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"2\" StartChannel=\"58\"/>";
  Bytes frames = testing::pattern_frames(kChannels, kFrames);
  for (std::uint32_t f = 0; f < kFrames; ++f) {
    for (std::uint32_t c = 13; c <= 57; ++c) frames[f * kChannels + c - 1] = 0;
  }
  const Bytes fseq = testing::make_fseq(kChannels, kFrames, frames, kDataOffset);
  const StageResult r = run_stage(body, fseq);
  // The formatter counts the bytes of emoji texts, not letters: the texts stay as written.
  // clang-format off
  EXPECT_EQ(r.log, (std::vector<std::string>{
                       "XMLLoader: Парсинг xlights_rgbeffects.xml...",
                       "ℹ️ В ленте 3 модели из 4",
                       "⚠️ Не размещена 1 модель (повтор имени): ' A '",
                       "ℹ️ Свой порядок цветов (StringType): 1 модель — GRB Nodes: 1",
                       "ℹ️ Настройки портов из раскладки учтены: 1 модель — пустые пиксели в начале: 1, яркость: 1",
                       "⚠️ 1 модель за последним каналом файла (60): 'P': их светодиоды будут чёрными",
                       "✅ XML: Загружено 3 моделей, мёртвые зоны чистые",
                   }));
  // clang-format on
  ASSERT_TRUE(r.outcome.smart_frame);
  Bytes out(8 * 3, 0xAA);
  r.outcome.smart_frame(testing::frame_channels(fseq, kDataOffset, kChannels, 1), out);
  const auto ch = [&](int c) { return frames[kChannels + c - 1]; };  // frame 1, 1-based
  // The form says GRB; A stores GRB too; B is GRB at half brightness (255 * 0.5 * c / 255,
  // rounded half up); P's second node lies past the frame.
  const auto half = [](std::uint8_t v) { return static_cast<std::uint8_t>((v + 1) / 2); };
  const Bytes expected = {ch(1),
                          ch(2),
                          ch(3),
                          ch(4),
                          ch(5),
                          ch(6),
                          0,
                          0,
                          0,
                          half(ch(7)),
                          half(ch(8)),
                          half(ch(9)),
                          half(ch(10)),
                          half(ch(11)),
                          half(ch(12)),
                          ch(58),
                          ch(59),
                          ch(60),
                          0,
                          0,
                          0,
                          0,
                          0,
                          0};
  EXPECT_EQ(out, expected);
}

TEST(LayoutStagePlacement, ParmOneMultipliesTheNodes) {
  // Two strings of 3 nodes: 18 channels, so the dead zone to B is 19-20 alone.
  const std::string body =
      "<model name=\"A\" DisplayAs=\"Single Line\" parm1=\"2\" parm2=\"3\" StartChannel=\"1\"/>"
      "<model name=\"B\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"1\" StartChannel=\"21\"/>";
  const StageResult r = run_stage(body, busy_show());
  ASSERT_EQ(r.outcome.dead_zone_warnings.size(), 1u);
  EXPECT_NE(r.outcome.dead_zone_warnings[0].find("в 2 каналах мёртвой зоны (каналы 19–20)"),
            std::string::npos)
      << r.outcome.dead_zone_warnings[0];
}

TEST(LayoutStagePlacement, NoPlaceableModelFailsTheLoadAndSaysWhy) {
  struct Case {
    const char* title;
    std::string body, controller, networks, reason;
  };
  const std::string networks =
      "<Networks><Controller Name=\"C1\"><network NetworkType=\"DDP\" MaxChannels=\"30\"/>"
      "</Controller><Controller Name=\"C2\"><network NetworkType=\"DDP\" MaxChannels=\"30\"/>"
      "</Controller></Networks>";
  const std::vector<Case> cases = {
      {.title = "no networks file",
       .body = "<model name=\"A\" DisplayAs=\"Arches\" NumArches=\"2\" NodesPerArch=\"5\" "
               "StartChannel=\"!Arches:1\"/>",
       .reason = "ни одна модель не размещена: рядом с раскладкой нет файла xlights_networks.xml"},
      {.title = "a cycle",
       .body = "<model name=\"A\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"2\" "
               "StartChannel=\"&gt;B:1\"/><model name=\"B\" DisplayAs=\"Single Line\" parm1=\"1\" "
               "parm2=\"2\" StartChannel=\"@A:1\"/>",
       .reason = "ни одна модель не размещена: начальные каналы моделей ссылаются друг на друга "
                 "по кругу"},
      {.title = "only models that are no LEDs",
       .body = "<model name=\"D\" DisplayAs=\"DmxMovingHead\" DmxChannelCount=\"12\" "
               "StartChannel=\"1\"/>",
       .reason = "ни одна модель не состоит из RGB-пикселей"},
      {.title = "nothing on the controller kept",
       .body = "<model name=\"A\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"2\" "
               "StartChannel=\"!C1:1\"/>",
       .controller = "C2",
       .networks = networks,
       .reason = "на контроллере «C2» нет ни одной модели из RGB-пикселей"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const StageResult r = run_stage(c.body, busy_show(), 8, c.controller, c.networks);
    EXPECT_EQ(r.log.back(),
              "XMLLoader: Ошибка (" + c.reason + "). Используется линейный режим без защиты.");
    EXPECT_FALSE(r.outcome.smart_frame);
    EXPECT_TRUE(r.outcome.dead_zone_warnings.empty());
  }
}

TEST(LayoutStagePlacement, SkippedModelsAreNamedByReasonAndTheOthersStayProtected) {
  std::string body =
      "<model name=\"A\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"2\" StartChannel=\"1\"/>";
  for (int i = 0; i < 14; ++i) {
    body += "<model name=\"N" + std::to_string(i) +
            "\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"2\" StartChannel=\"!Main:1\"/>";
  }
  body += "<model name=\"X\" DisplayAs=\"Whole House\" parm1=\"1\" parm2=\"2\"/>";
  const StageResult r = run_stage(body, busy_show());
  ASSERT_GE(r.log.size(), 4u);
  EXPECT_EQ(r.log[1], "ℹ️ В ленте 1 модель из 16");
  // The formatter counts the bytes of emoji texts, not letters: the texts stay as written.
  // clang-format off
  EXPECT_EQ(r.log[2],
            "⚠️ Не размещено 14 моделей (рядом с раскладкой нет "
            "файла "
            "xlights_networks.xml): "
            "'N0', "
            "'N1', 'N2', 'N3', 'N4', 'N5', 'N6', 'N7', 'N8', 'N9', 'N10', 'N11' и ещё 2");
  EXPECT_EQ(r.log[3],
            "⚠️ Не размещена 1 модель (тип модели «Whole House» "
            "неизвестен "
            "xLights): "
            "'X'");
  // clang-format on
  EXPECT_TRUE(r.outcome.smart_frame);
}

TEST(LayoutStagePlacement, RussianPluralForms) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "моделей"},  {1, "модель"},   {2, "модели"},    {4, "модели"},    {5, "моделей"},
      {11, "моделей"}, {12, "моделей"}, {14, "моделей"},  {21, "модель"},   {22, "модели"},
      {25, "моделей"}, {101, "модель"}, {111, "моделей"}, {112, "моделей"}, {1004, "модели"},
  };
  for (const auto& [n, word] : cases) {
    EXPECT_EQ(plural_form(n, "модель", "модели", "моделей"), word) << n;
  }
}

TEST(LayoutStagePlacement, AChainOfAHundredThousandModelsIsPlacedInAnyOrder) {
  // m0 starts at channel 1 and every later one right after the one before, written last first:
  // far deeper than any call stack would hold if references were followed by recursion.
  constexpr int kModels = 100000;
  std::string xml = "<xrgb><models>";
  for (int i = kModels - 1; i >= 1; --i) {
    xml += "<model name=\"m" + std::to_string(i) +
           "\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"1\" StartChannel=\"&gt;m" +
           std::to_string(i - 1) + ":1\"/>";
  }
  xml += "<model name=\"m0\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"1\"/></models></xrgb>";
  testing::TempDir dir;
  const std::string path = dir.file("xlights_rgbeffects.xml");
  testing::write_file(path, xml);
  const std::vector<ModelRecord> records = parse_xlights_models(path);
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kModels));
  EXPECT_EQ(records.back().name, "m" + std::to_string(kModels - 1));
  EXPECT_EQ(records.back().start_channel, 3 * (kModels - 1) + 1);
}

TEST(LayoutStagePlacement, TypedCountsCannotFillMemory) {
  // A billion strings is no prop; 17 matrices of 65,536 strings whose strands leave a gap after
  // every string need more channel intervals than any real show, and the last is left out.
  std::string body =
      "<model name=\"huge\" DisplayAs=\"Single Line\" NumStrings=\"1000000000\" "
      "NodesPerString=\"1\"/>"
      "<model name=\"arches\" DisplayAs=\"Arches\" NumArches=\"23372036854775807\" "
      "NodesPerArch=\"1\"/>";
  for (int i = 0; i < 17; ++i) {
    body += "<model name=\"m" + std::to_string(i) +
            "\" DisplayAs=\"Horiz Matrix\" NumStrings=\"65536\" NodesPerString=\"3\" "
            "StrandsPerString=\"2\" StartChannel=\"" +
            std::to_string(1 + i * 65536 * 9) + "\"/>";
  }
  testing::TempDir dir;
  const std::string path = dir.file("xlights_rgbeffects.xml");
  testing::write_file(path, "<xrgb><models>" + body + "</models></xrgb>");
  const Placement p = place_models(read_layout_file(path));
  ASSERT_EQ(p.models.size(), 19u);
  EXPECT_EQ(p.models[0].skipped,
            "у модели 1000000000 строк — больше, чем бывает у реальной модели");
  EXPECT_EQ(p.models[1].skipped,
            "у модели 23372036854775807 строк — больше, чем бывает у реальной модели");
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(p.models[2 + i].placed()) << i;
    EXPECT_EQ(p.models[2 + i].intervals.size(), 65536u);  // two of every three nodes, then a gap
    EXPECT_EQ(p.models[2 + i].nodes, 2 * 65536);
  }
  EXPECT_EQ(p.models[18].skipped,
            "в раскладке больше 1048576 отрезков каналов — столько не бывает у реальных шоу");
}

}  // namespace
}  // namespace fseq2ws2
