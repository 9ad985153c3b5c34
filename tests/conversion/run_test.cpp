// Whole runs driven through the recording host: log, boxes, progress and files, in order.
#include "fseq2ws2/conversion/run.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/conversion/run_request.h"
#include "fseq2ws2/formats/ws2_preview.h"
#include "fseq2ws2/formats/ws2_reader.h"
#include "fseq_builder.h"
#include "fseq_compress.h"
#include "recording_host.h"

namespace fseq2ws2::testing {
namespace {

using ::testing::HasSubstr;

// Drives whole conversions through a recording host and checks what the user would see (log lines,
// boxes, progress) and what lands on disk. A fixture test writes a generated show into its own
// folder, builds a host with the typed LED, frame and segment texts, runs the conversion, then
// compares the recorded events and reads the output back. Log lines are often checked by index:
// reading, frame count, frame step, an optional warning or resampling line, layout, extraction,
// then the segments. A line added to or moved in that sequence therefore shifts the indices in
// many tests. Several runs in one test share the folder, so a later run can replace an earlier
// output. The last test examines the parsed request without running anything.
const std::string no_layout =
    "XMLLoader: Не указан — используется линейный режим (риск 'зацепления' линий!)";

struct RunResult {
  RecordingHost host;
  std::string trace;
};

// GoogleTest builds a new fixture object for each test, so each test starts with its own dir,
// while the loops inside one test keep reusing it.
class RunTest : public ::testing::Test {
 protected:
  TempDir dir;

  // The header announces `frames` while the data hold `stored_frames`, so the two arguments can
  // differ to make a file that is shorter than it claims. Returns the full path inside dir.
  std::string fseq(const std::string& name, std::uint32_t channels, std::uint32_t frames,
                   std::uint32_t stored_frames) {
    const std::string path = dir.file(name);
    write_file(path, make_fseq(channels, frames, pattern_frames(channels, stored_frames)));
    return path;
  }

  // Drops the RunOutcome, so tests that look at it call convert themselves. What the run writes to
  // the error stream is kept apart from the host's log and handed back only when `trace` is given.
  void run(RecordingHost& host, std::string* trace = nullptr) {
    std::ostringstream err;
    convert(host, nullptr, err);
    if (trace) *trace = err.str();
  }
};

// The 5 is fixed in the text, so a case that expects this warning must build a file whose header
// announces 5 frames; `held` is the number of frames really stored.
std::string made_up(int held) {
  // clang-format off
  return "⚠️ В заголовке FSEQ указано 5 кадров, а в файле есть только " + std::to_string(held) + ": остальные кадры будут чёрными";
  // clang-format on
}

TEST_F(RunTest, FramesMadeUpForWantOfDataGetOneWarningLine) {
  struct Case {
    std::string name;
    Bytes file;
    std::string frames;   // typed
    std::string warning;  // empty: none
  };
  const Bytes stored = pattern_frames(30, 3);
  // The warning depends on the frames the run uses, not on the file alone. With 3 of 5 frames
  // held, typing 3 needs no made-up frame and gives no warning, while typing 4 does, and the
  // warning still quotes the header's 5.
  const Case cases[] = {
      {"plain", make_fseq(30, 5, stored), "0", made_up(3)},
      {"plain, only the held frames asked for", make_fseq(30, 5, stored), "3", ""},
      {"plain, one frame more asked for", make_fseq(30, 5, stored), "4", made_up(3)},
      {"plain, all there", make_fseq(30, 3, stored), "0", ""},
      {"zstd", make_compressed_fseq(30, 5, stored, {.block_starts = {0, 2}}), "0", made_up(3)},
      {"zlib without a used block",
       make_compressed_fseq(30, 5, {},
                            {.codec = Codec::zlib, .block_starts = {}, .spare_entries = 1}),
       "0", made_up(0)},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("m.fseq");
    write_file(path, c.file);
    RecordingHost h = host_for(path, "10", c.frames);
    run(h);
    const std::vector<std::string> lines = h.log_lines();
    ASSERT_GE(lines.size(), 4u) << c.name;
    // The warning is inserted before the layout line. Without it, the layout line itself stands at
    // index 3, so this one index proves both the presence and the absence of the warning.
    EXPECT_EQ(lines[3], c.warning.empty() ? no_layout : c.warning) << c.name;
    EXPECT_EQ(h.boxes().back().title, "Успех") << c.name;
  }
}

TEST_F(RunTest, CompleteRunLogsBoxesProgressAndFileInOrder) {
  const std::string path = fseq("show.fseq", 30, 5, 5);
  // The spaces around the path must be trimmed: the log names show.fseq and the output lands
  // beside it.
  RecordingHost h = host_for("  " + path + "  ");
  run(h);

  // The figures follow from 10 LEDs and 5 frames: 50 pixels, each a different colour, fit a
  // 256-entry palette without loss; the file takes 780 + 10 x 5 = 830 bytes; and frame 4 at 25 ms
  // per frame starts at 0:00.100.
  const std::vector<std::string> expected_log = {
      "📥 Чтение show.fseq...",
      "ℹ️ Автоматически: 5 кадров из заголовка FSEQ",
      "ℹ️ Шаг кадра: 25 мс (40 кадров/с)",
      no_layout,
      "🎬 Извлечение 5 кадров...",
      "✅ Извлечено 5 кадров (режим: линейный)",
      "💾 Режим одного контроллера",
      "\n🔧 Сегмент 1: диоды 0–9 (10 шт.)",
      "🎨 Квантование палитры (Median Cut)...",
      "⚠️ Fallback: в анимации всего 50 цветов (не больше 256): "
      "палитра составлена из них без квантования",
      "✅ show_ws2.bin: 10 LED, 5 кадров, 50 цветов → 256 (Fallback (первые 256 цветов))",
      // Channel c of frame f is (7f + 13c + 1) mod 256: the frames' channels add up to 3125,
      // 3335, 3289, 3243 and 3453, so frame 4 draws 3453 x 20 / 255 = 270.8 mA and the average
      // is 16445 / 5 x 20 / 255 = 258.0 mA.
      "🎯 Точность цветов: без потерь",
      "⚡ Пиковый ток: 271 мА в кадре 4 (0:00.100); средний: 258 мА (20 мА на канал при 255)",
      "\n🎉 Готово! Создано 1 файлов, общий размер: 830 байт",
  };
  EXPECT_EQ(h.log_lines(), expected_log);
  ASSERT_EQ(h.events.front().kind, Event::clear);
  const auto boxes = h.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, Event::info);
  EXPECT_EQ(boxes[0].title, "Успех");
  EXPECT_EQ(boxes[0].text,
            "Конвертация завершена!\n\nФайлов создано: 1\nОбщий размер: 830 байт\n"
            "Папка: " +
                dir.path().string());
  // The progress bar goes back to 0 after the closing box, as the very last thing the host is
  // told.
  EXPECT_EQ(h.events.back(), (Event{Event::value, {}, {}, 0}));
  EXPECT_EQ(h.log_text.substr(0, 1), "\n");  // the cleared log's first line stays empty

  // The file: RGB source pattern turned to GRB, through the palette back to RGB.
  const Ws2File w = read_ws2(dir.file("show_ws2.bin"));
  ASSERT_EQ(w.led_count, 10u);
  ASSERT_EQ(w.frame_count, 5u);
  // Exact equality is a fair demand here because the 50 colours all have their own palette entry.
  // A show with more than 256 colours could not be compared pixel by pixel like this.
  const Bytes src = pattern_frames(30, 5);
  for (std::size_t f = 0; f < 5; ++f)
    for (std::size_t l = 0; l < 10; ++l) {
      const std::size_t p = f * 30 + l * 3;
      EXPECT_EQ(w.rgb(f, l), std::uint32_t(src[p] << 16 | src[p + 1] << 8 | src[p + 2]));
    }
}

TEST_F(RunTest, FrameStepLineFollowsTheFrameCountLine) {
  // The rate is 1000 / step, without decimals when whole and otherwise with one decimal after a
  // comma. The noun follows Russian grammar: 4 and fractions take "кадра", 5 and 40 take "кадров".
  // A step of 0 has no rate, so the line says the step is not given.
  struct Case {
    std::uint8_t step;
    std::string frames;  // typed
    std::string line;
  } cases[] = {
      {25, "0", "ℹ️ Шаг кадра: 25 мс (40 кадров/с)"},
      {50, "2", "ℹ️ Шаг кадра: 50 мс (20 кадров/с)"},
      {250, "0", "ℹ️ Шаг кадра: 250 мс (4 кадра/с)"},  // 1000 / 250
      {200, "0", "ℹ️ Шаг кадра: 200 мс (5 кадров/с)"},
      {1, "0", "ℹ️ Шаг кадра: 1 мс (1000 кадров/с)"},
      {33, "0", "ℹ️ Шаг кадра: 33 мс (30,3 кадра/с)"},  // 30.303...
      {6, "0", "ℹ️ Шаг кадра: 6 мс (166,7 кадра/с)"},   // 166.666...
      {16, "0", "ℹ️ Шаг кадра: 16 мс (62,5 кадра/с)"},  // exactly 62.5
      {0, "0", "ℹ️ Шаг кадра: в файле не указан"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("s.fseq");
    write_file(path, make_fseq(30, 3, pattern_frames(30, 3), 32, c.step));
    RecordingHost h = host_for(path, "10", c.frames);
    run(h);
    const std::vector<std::string> lines = h.log_lines();
    ASSERT_GE(lines.size(), 4u) << int(c.step);
    // The typed limit of 2 changes the wording of the count line, so only the part common to the
    // automatic and the typed form is checked.
    EXPECT_THAT(lines[1], HasSubstr(" кадров")) << int(c.step);
    EXPECT_EQ(lines[2], c.line);
    EXPECT_EQ(lines[3], no_layout) << int(c.step);
    EXPECT_EQ(h.boxes().back().title, "Успех") << int(c.step);
  }
}

// The figures of a lossy palette worked out from the source frames and the file written: the
// squared channel differences over every pixel and per frame, and each frame's channel values
// as the player lights them.
TEST_F(RunTest, EachFileIsFollowedByItsFidelityAndCurrent) {
  // The segments 12 and 8 hold 12 x 40 = 480 and 8 x 40 = 320 pixels, so each file on its own has
  // more pixels than palette entries. Changing these sizes can make a palette exact and trip the
  // check on `worst` below.
  constexpr std::uint32_t leds = 20, frames = 40;
  const std::string path = dir.file("lossy.fseq");
  // Noise: far more than 256 colours, so the palette cannot be exact.
  Bytes src(leds * 3 * frames);
  // A linear congruential generator with a fixed seed: the same noise comes out on every run and
  // platform, since unsigned 32-bit arithmetic wraps. Bits 16 to 23 are taken because the low bits
  // of such a generator repeat with short periods.
  std::uint32_t x = 1;
  for (std::uint8_t& b : src) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
  write_file(path, make_fseq(leds * 3, frames, src, 32, 50));
  RecordingHost h = host_for(path, "20", "0", "12,8");
  h.settings.ma_per_channel = 12.5;
  run(h);
  ASSERT_EQ(h.boxes().back().title, "Успех");
  // fmt prints a point whatever the language, while the log uses a decimal comma.
  const auto decibels = [](double db) {
    std::string t = fmt::format("{:.1f} дБ", db);
    std::replace(t.begin(), t.end(), '.', ',');
    return t;
  };
  // The minutes are a literal 0, so this holds for times under one minute; the last frame here
  // starts at 39 x 50 = 1950 ms, printed as 0:01.950.
  const auto time = [](std::uint64_t ms) {
    return fmt::format("0:{:02}.{:03}", ms / 1000, ms % 1000);  // the show is 2 s long
  };
  const std::vector<std::string> lines = h.log_lines();
  const std::uint32_t starts[] = {0, 12}, sizes[] = {12, 8};
  for (int s = 0; s < 2; ++s) {
    const std::string name = "lossy_c" + std::to_string(s + 1) + ".bin";
    const Ws2File w = read_ws2(dir.file(name));
    ASSERT_EQ(w.frame_count, frames);
    double total = 0;
    std::uint64_t worst = 0, worst_frame = 0, peak = 0, peak_frame = 0, all = 0;
    // Recomputes the report from the outside: the source gives the wanted channels, the file read
    // back gives the shown ones. Per frame, `error` collects squared differences and `draw`
    // collects the lit channel values.
    for (std::uint32_t f = 0; f < frames; ++f) {
      std::uint64_t error = 0, draw = 0;
      for (std::uint32_t l = 0; l < sizes[s]; ++l) {
        const std::uint32_t got = w.rgb(f, l);
        for (int ch = 0; ch < 3; ++ch) {
          // Each file counts its LEDs from 0, so the segment's start is added to find the same LED
          // in the source: LED 2 of the second file is LED 14 of the show.
          const int want = src[f * leds * 3 + (starts[s] + l) * 3 + ch];
          // rgb() packs red in bits 16 to 23, so the shifts 16, 8 and 0 pick the channels in the
          // order in which the source stores them.
          const int have = got >> (16 - 8 * ch) & 0xff;
          error += static_cast<std::uint64_t>((want - have) * (want - have));
          draw += have;
        }
      }
      total += static_cast<double>(error);
      // The strict comparisons keep the earliest frame when two frames tie, which decides the
      // frame number expected in the log, both here and for the peak current.
      if (error > worst) worst = error, worst_frame = f;
      if (draw > peak) peak = draw, peak_frame = f;
      all += draw;
    }
    ASSERT_GT(worst, 0u) << "the palette is lossy";
    const double channels = 3.0 * sizes[s];
    // PSNR is 10 x log10(255² / mean squared error). The mean divides `total` by channels x
    // frames, so that product moves to the numerator; for the worst frame it divides by the
    // channels of one frame only.
    const std::string fidelity = fmt::format(
        "🎯 Точность цветов: PSNR {}, худший кадр {} ({}) — {}",
        decibels(10 * std::log10(255.0 * 255 * channels * frames / total)), worst_frame,
        time(worst_frame * 50), decibels(10 * std::log10(255.0 * 255 * channels / worst)));
    // A channel at 255 draws 12.5 mA, so a frame's current is its channel sum x 12.5 / 255. The
    // average first divides the sum over the whole file by the number of frames.
    const std::string power = fmt::format(
        "⚡ Пиковый ток: {} мА в кадре {} ({}); средний: {} мА (12,5 мА на канал при 255)",
        std::lround(peak * 12.5 / 255), peak_frame, time(peak_frame * 50),
        std::lround(static_cast<double>(all) / frames * 12.5 / 255));
    const auto done = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.rfind("✅ " + name + ": ", 0) == 0;
    });
    // The fidelity and current lines must directly follow the line of their own file, so two more
    // lines have to exist after it.
    ASSERT_LE(done + 3, lines.end()) << name;
    EXPECT_EQ(done[1], fidelity) << name;
    EXPECT_EQ(done[2], power) << name;
  }
}

TEST_F(RunTest, WithoutAStepTimeTheReportGivesFramesWithoutTimes) {
  const std::string path = dir.file("untimed.fseq");
  // The last argument is the frame step; 0 means the file gives none.
  write_file(path, make_fseq(30, 5, pattern_frames(30, 5), 32, 0));
  RecordingHost h = host_for(path);
  run(h);
  const std::vector<std::string> lines = h.log_lines();
  // Guards the unsigned subtraction below. The current line is the last but one, just before the
  // closing line, and carries no time in brackets because a frame number cannot be turned into a
  // time without a step.
  ASSERT_GE(lines.size(), 3u);
  // The same show as the complete run's, whose frame 4 draws most.
  EXPECT_EQ(lines[lines.size() - 2],
            "⚡ Пиковый ток: 271 мА в кадре 4; средний: 258 мА (20 мА на канал при 255)");
}

TEST_F(RunTest, PreviewIsDrawnFromEachFileWrittenAndItsFailureIsOnlyALine) {
  const std::string path = fseq("show.fseq", 30, 4, 4);
  // "0,10" gives the first file no LEDs and the second all ten, so one run shows both a preview
  // that fails and one that succeeds.
  RecordingHost h = host_for(path, "10", "0", "0,10");
  h.settings.preview = true;
  run(h);
  EXPECT_EQ(h.boxes().back().title, "Успех");
  const std::vector<std::string> lines = h.log_lines();
  // The empty first segment has nothing to draw; the second has its picture.
  const auto at = [&](const std::string& start) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  // After a file's line come its fidelity and current lines, so the preview line is the third one
  // after it. The failed preview still leaves the run a success.
  const auto first = at("✅ show_c1.bin: ");
  ASSERT_LE(first + 4, lines.end());
  // clang-format off
  EXPECT_EQ(first[3], "⚠️ Превью не записано: превью не из чего строить: в файле нет светодиодов");
  // clang-format on
  const auto second = at("✅ show_c2.bin: ");
  ASSERT_LE(second + 4, lines.end());
  EXPECT_EQ(second[3], "🖼️ Превью: show_c2_preview.png");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"show.fseq", "show_c1.bin",
                                                            "show_c2.bin", "show_c2_preview.png"}));
  // Exactly the picture of the file as written, with the show's 25 ms frames.
  const Bytes ws2 = read_file(dir.file("show_c2.bin"));
  // Encodes the expected picture from the bytes on disk rather than from the source, so the
  // preview has to match the file as written, palette included.
  MemorySink expected;
  encode_preview_png(expected, parse_ws2(ws2), {.step_ms = 25});
  EXPECT_EQ(read_file(dir.file("show_c2_preview.png")), expected.bytes());

  // Without the option, no picture and no line.
  std::filesystem::remove(dir.file("show_c2_preview.png"));
  RecordingHost plain = host_for(path, "10", "0", "0,10");
  run(plain);
  // One line less for each of the two segments: the warning of the empty one and the picture's
  // name of the other.
  EXPECT_EQ(plain.log_lines().size(), lines.size() - 2);
  EXPECT_FALSE(std::filesystem::exists(dir.file("show_c2_preview.png")));
}

TEST_F(RunTest, CurrentCapDimsThePaletteToKeepThePeakFrameUnderIt) {
  // The complete run's show: frame 4 draws most, 3453 x 20 / 255 = 270.8 mA.
  const std::string path = fseq("show.fseq", 30, 5, 5);
  const Bytes src = pattern_frames(30, 5);
  RecordingHost plain = host_for(path);
  run(plain);
  // Both copies must be read before the capped run below, which writes to the same output name.
  const Bytes uncapped = read_file(dir.file("show_ws2.bin"));
  const Ws2File free = read_ws2(dir.file("show_ws2.bin"));

  RecordingHost h = host_for(path);
  // At 20 mA per full channel, 200 mA allow a frame a channel sum of 200 x 255 / 20 = 2550. Frame
  // 4 has 3453, so the palette is scaled by 2550 / 3453, shown as 73,8 %.
  h.settings.max_current_ma = 200;
  run(h);
  ASSERT_EQ(h.boxes().back().title, "Успех");
  // 200 / (3453 x 20 / 255) = 51000 / 69060 = 0.738488...
  const std::vector<std::string> lines = h.log_lines();
  const auto cap = std::find(lines.begin(), lines.end(),
                             "⚡ Предел тока 200 мА: яркость палитры снижена до 73,8 %, пиковый "
                             "ток был 271 мА");
  ASSERT_NE(cap, lines.end());
  // The cap's line comes just before the file's own line; its fidelity and current follow at
  // cap[2] and cap[3].
  EXPECT_EQ(cap[1].rfind("✅ show_ws2.bin: ", 0), 0u) << cap[1];
  const Ws2File w = read_ws2(dir.file("show_ws2.bin"));
  // Every entry, black and unused ones too, rounded down: c x 51000 / 69060 is never whole for
  // 0 < c < 256, so no rounding of a product can tip it.
  ASSERT_EQ(w.palette.size(), 768u);
  // Integer division rounds down, as the dimming must: an entry of 255 becomes 255 x 51000 / 69060
  // = 188.3, stored as 188. Rounding to nearest could push the peak frame back over the cap.
  for (std::size_t i = 0; i < 768; ++i)
    EXPECT_EQ(w.palette[i], free.palette[i] * 51000 / 69060) << i;
  // Dimming touches the palette alone; the pixels keep pointing to the same entries.
  EXPECT_EQ(w.indices, free.indices);
  std::uint64_t peak = 0;
  for (std::size_t f = 0; f < 5; ++f) {
    std::uint64_t draw = 0;
    for (std::size_t l = 0; l < 10; ++l) {
      const std::size_t p = f * 30 + l * 3;
      // The uncapped palette holds these 50 colours exactly, so dimming the source channel gives
      // the same number as dimming its palette entry.
      const auto dim = [&](int c) { return std::uint32_t(src[p + c] * 51000 / 69060); };
      EXPECT_EQ(w.rgb(f, l), dim(0) << 16 | dim(1) << 8 | dim(2));
      draw += dim(0) + dim(1) + dim(2);
    }
    peak = std::max(peak, draw);
  }
  // Rounding down leaves the peak frame's sum at 2550 or less, so the limit holds without any
  // tolerance.
  EXPECT_LE(peak * 20.0 / 255, 200.0);
  // The report holds the palette against the show, not the dimming asked for: the fidelity of the
  // uncapped run; the current is the dimmed palette's.
  const std::vector<std::string> free_lines = plain.log_lines();
  const auto free_fidelity = std::find_if(free_lines.begin(), free_lines.end(), [](const auto& l) {
    return l.rfind("🎯 Точность цветов: ", 0) == 0;
  });
  ASSERT_NE(free_fidelity, free_lines.end());
  EXPECT_EQ(cap[2], *free_fidelity);
  EXPECT_EQ(cap[3].rfind("⚡ Пиковый ток: ", 0), 0u) << cap[3];
  EXPECT_EQ(cap[3].find("271 мА"), std::string::npos) << cap[3];

  // A cap above the peak changes nothing but its line.
  RecordingHost high = host_for(path);
  high.settings.max_current_ma = 1000;
  run(high);
  // A cap that does not bite must leave the file identical byte for byte, not merely equal in its
  // colours.
  EXPECT_EQ(read_file(dir.file("show_ws2.bin")), uncapped);
  std::vector<std::string> without = high.log_lines();
  const auto same = std::find(without.begin(), without.end(),
                              "⚡ Предел тока 1,00 А: пиковый ток 271 мА не выше него, палитра "
                              "не изменена");
  ASSERT_NE(same, without.end());
  // With the cap's own line taken out, the two logs have to agree in full, which also covers the
  // lines no other check looks at.
  without.erase(same);
  EXPECT_EQ(without, plain.log_lines());
}

TEST_F(RunTest, StepOptionResamplesToTheFrameCurrentAtEachTime) {
  // Output frame k shows the source frame current at k x to_ms, that is k x to_ms / step rounded
  // down, and the frame count is rounded up so that the end of the show is still covered.
  struct Case {
    std::string name;
    bool compressed;
    std::uint8_t step;
    std::uint32_t frames;
    std::uint32_t to_ms;
    std::vector<std::uint32_t> shown;  // the source frame of each output frame
    std::string line;
  } cases[] = {
      // ceil(5 x 25 / 50) = 3 frames: 0, 50 / 25 = 2, 100 / 25 = 4.
      {"25 ms to 50 ms",
       false,
       25,
       5,
       50,
       {0, 2, 4},
       "⏱️ Шаг кадра пересчитан: 25 → 50 мс, 5 кадров → 3 "
       "кадра"},
      // ceil(3 x 50 / 20) = ceil(7.5) = 8 frames at 0, 20, 40, ... 140 ms.
      {"50 ms to 20 ms",
       false,
       50,
       3,
       20,
       {0, 0, 0, 1, 1, 2, 2, 2},
       "⏱️ Шаг кадра пересчитан: 50 → 20 мс, 3 кадра → 8 "
       "кадров"},
      // ceil(4 x 33 / 25) = ceil(5.28) = 6 frames: 0/33, 25/33, 50/33, 75/33, 100/33, 125/33.
      {"33 ms to 25 ms, compressed",
       true,
       33,
       4,
       25,
       {0, 0, 1, 2, 3, 3},
       "⏱️ Шаг кадра пересчитан: 33 → 25 мс, 4 кадра → 6 "
       "кадров"},
      // ceil(21 x 25 / 500) = ceil(1.05) = 2 frames: 0 and 500 / 25 = 20.
      {"25 ms to 500 ms, compressed",
       true,
       25,
       21,
       500,
       {0, 20},
       "⏱️ Шаг кадра пересчитан: 25 → 500 мс, 21 кадр → 2 "
       "кадра"},
  };
  for (const Case& c : cases) {
    const Bytes src = pattern_frames(30, c.frames);
    Bytes file = c.compressed ? make_compressed_fseq(30, c.frames, src, {.block_starts = {0, 2}})
                              : make_fseq(30, c.frames, src);
    // Byte 18 of the header is the frame step in milliseconds. Patching it after the file is built
    // serves the plain and the compressed builder alike.
    file[18] = c.step;
    const std::string path = dir.file("r.fseq");
    write_file(path, file);
    RecordingHost h = host_for(path);
    h.settings.step_ms = c.to_ms;
    run(h);
    ASSERT_EQ(h.boxes().back().title, "Успех") << c.name;
    const std::vector<std::string> lines = h.log_lines();
    ASSERT_GE(lines.size(), 5u) << c.name;
    // The resampling line takes index 3 and pushes the layout line to 4 and the extraction line to
    // 5. The extraction line counts output frames, not source frames, and uses "кадров" whatever
    // the number.
    EXPECT_EQ(lines[3], c.line) << c.name;
    EXPECT_EQ(lines[5], "🎬 Извлечение " + std::to_string(c.shown.size()) + " кадров...") << c.name;
    const Ws2File w = read_ws2(dir.file("r_ws2.bin"));
    ASSERT_EQ(w.frame_count, c.shown.size()) << c.name;
    for (std::size_t k = 0; k < c.shown.size(); ++k)
      for (std::size_t l = 0; l < 10; ++l) {
        // Looks up the source frame through `shown`, so a repeated frame is compared with the same
        // source again. The largest case writes 8 x 10 = 80 pixels, few enough for an exact
        // palette.
        const std::size_t p = c.shown[k] * 30 + l * 3;
        EXPECT_EQ(w.rgb(k, l), std::uint32_t(src[p] << 16 | src[p + 1] << 8 | src[p + 2]))
            << c.name << " frame " << k;
      }
  }

  // Without a step time in the file there is nothing to resample from.
  const std::string path = dir.file("untimed.fseq");
  // A file without a step converts normally when no step is asked for; asking for one turns the
  // missing value into a failure, and no output is written.
  write_file(path, make_fseq(30, 2, pattern_frames(30, 2), 32, 0));
  RecordingHost h = host_for(path);
  h.settings.step_ms = 50;
  run(h);
  EXPECT_EQ(h.boxes().back().kind, Event::error);
  EXPECT_EQ(h.boxes().back().text,
            "Шаг кадра в файле не указан: пересчитать анимацию на 50 мс за кадр нельзя");
  EXPECT_FALSE(std::filesystem::exists(dir.file("untimed_ws2.bin")));
}

TEST_F(RunTest, ProgressStepsFollowTheFrameCount) {
  // The counts fit one refresh every max(1, frames / 20) frames in whole numbers. For 39 that is
  // every frame; for 40 every second one, 20 in all; for 59 still every second one, frames 0 to
  // 58, which makes 30; for 60 every third, 20 again.
  struct Case {
    std::uint32_t frames;
    int refreshes;
  } cases[] = {{.frames = 1, .refreshes = 1},   {.frames = 39, .refreshes = 39},
               {.frames = 40, .refreshes = 20}, {.frames = 59, .refreshes = 30},
               {.frames = 60, .refreshes = 20}, {.frames = 100, .refreshes = 20}};
  for (const auto& c : cases) {
    const std::string path = fseq("p.fseq", 3, c.frames, c.frames);
    RecordingHost h = host_for(path, "1");
    run(h);
    EXPECT_EQ(h.refresh_count(), c.refreshes) << c.frames;
    // value 0, maximum, then value at every refresh, the final value, and 0 at the end.
    std::vector<std::int64_t> values;
    std::int64_t maximum = -1;
    for (const auto& e : h.events) {
      if (e.kind == Event::value) values.push_back(e.number);
      if (e.kind == Event::maximum) maximum = e.number;
    }
    EXPECT_EQ(maximum, c.frames);
    // The three values beyond the refreshes are the opening 0, the full count at the end of
    // extraction and the closing 0.
    ASSERT_EQ(values.size(), static_cast<std::size_t>(c.refreshes) + 3) << c.frames;
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values[values.size() - 2], c.frames);
    EXPECT_EQ(values.back(), 0);
  }
}

TEST_F(RunTest, EarlyChecksShowOneBoxAndLeaveTheLog) {
  const std::string path = fseq("show.fseq", 30, 2, 2);
  // The order of the checks matters: with no file and a bad LED count, the missing file is
  // reported. A number too long for any integer type counts as out of range, not as unreadable
  // text.
  struct Case {
    std::string fseq, leds, text;
  } cases[] = {
      {.fseq = "", .leds = "10", .text = "Выберите файл .fseq!"},
      {.fseq = "", .leds = "0", .text = "Выберите файл .fseq!"},
      {.fseq = path, .leds = "0", .text = "Количество диодов должно быть от 1 до 3072"},
      {.fseq = path, .leds = "3073", .text = "Количество диодов должно быть от 1 до 3072"},
      {.fseq = path, .leds = "-4", .text = "Количество диодов должно быть от 1 до 3072"},
      {.fseq = path,
       .leds = "1234567890123456789012345",
       .text = "Количество диодов должно быть от 1 до 3072"},
  };
  for (const auto& c : cases) {
    RecordingHost h = host_for(c.fseq, c.leds);
    run(h);
    // Exactly two events, the box and the progress reset. The log is not cleared at this stage, so
    // its previous text must still be there.
    ASSERT_EQ(h.events.size(), 2u) << c.leds;
    EXPECT_EQ(h.events[0], (Event{Event::error, "Ошибка", c.text, 0}));
    EXPECT_EQ(h.events[1], (Event{Event::value, {}, {}, 0}));
    EXPECT_EQ(h.log_text, "initial");
  }
  // Both ends of the range are accepted, and so is a number with spaces around it. The show has 30
  // channels, so 3072 also proves that more LEDs than the file feeds are allowed.
  for (const char* ok : {"1", "3072", "  629  "}) {
    RecordingHost h = host_for(path, ok);
    run(h);
    EXPECT_EQ(h.boxes().back().title, "Успех") << ok;
  }
}

TEST_F(RunTest, LedTextThatIsNoNumberTakesTheFailurePathBeforeAnyCheck) {
  for (const char* leds : {"abc", "", "6 29"}) {
    // The path is empty as well, yet the error is about the LED text: that text is parsed before
    // the check for a missing file.
    RecordingHost h = host_for("", leds);
    std::string trace;
    run(h, &trace);
    ASSERT_EQ(h.log_lines().size(), 1u);
    EXPECT_THAT(h.log_lines()[0], HasSubstr("\n❌ ОШИБКА: "));
    EXPECT_THAT(h.log_lines()[0], HasSubstr(std::string("«") + leds + "»"));
    // rfind with position 0 is a prefix test. The old text must still open the log, because
    // parsing fails before the log is cleared.
    EXPECT_EQ(h.log_text.rfind("initial\n\n❌ ОШИБКА: ", 0), 0u);  // not cleared
    ASSERT_EQ(h.boxes().size(), 1u);
    EXPECT_EQ(h.boxes()[0].title, "Ошибка конвертации");
    EXPECT_EQ("\n❌ ОШИБКА: " + h.boxes()[0].text, h.log_lines()[0]);
    // The message goes to the error stream too, not only to the log and the box.
    EXPECT_THAT(trace, HasSubstr(h.boxes()[0].text));
    EXPECT_EQ(h.last_progress_value(), 0);
  }
}

TEST_F(RunTest, FilesThatCannotBeReadOrAreNoFseq) {
  write_file(dir.file("empty.fseq"), Bytes{});
  write_file(dir.file("three.fseq"), Bytes{'P', 'S', 'E'});
  write_file(dir.file("lower.fseq"),
             Bytes{'p', 's', 'e', 'q', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  write_file(dir.file("short.fseq"),
             Bytes{'P', 'S', 'E', 'Q', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  std::filesystem::create_directory(dir.file("folder.fseq"));
  const std::string bad_magic = "Файл не является валидным FSEQ (нет сигнатуры 'PSEQ')";
  // magic_box marks files refused for their signature: one box titled "Ошибка" and no error line
  // in the log. The others fail while being read and take the general failure path, with an error
  // line and the title "Ошибка конвертации". short.fseq has the right signature but ends inside
  // the header, so it belongs to the second group.
  struct Case {
    std::string name;
    bool magic_box;
  } cases[] = {
      {.name = "empty.fseq", .magic_box = true},    {.name = "three.fseq", .magic_box = true},
      {.name = "lower.fseq", .magic_box = true},    {.name = "short.fseq", .magic_box = false},
      {.name = "missing.fseq", .magic_box = false}, {.name = "folder.fseq", .magic_box = false}};
  for (const auto& c : cases) {
    RecordingHost h = host_for(dir.file(c.name), "10", "abc");  // frame text never read
    run(h);
    const auto lines = h.log_lines();
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines[0], "📥 Чтение " + c.name + "...");
    ASSERT_EQ(h.boxes().size(), 1u) << c.name;
    if (c.magic_box) {
      EXPECT_EQ(lines.size(), 1u);
      EXPECT_EQ(h.boxes()[0], (Event{Event::error, "Ошибка", bad_magic, 0}));
    } else {
      ASSERT_EQ(lines.size(), 2u) << c.name;
      EXPECT_EQ(h.boxes()[0].title, "Ошибка конвертации");
      // The path is required in the message only when the file itself cannot be read; for the
      // truncated header the test leaves the wording open.
      if (c.name != "short.fseq") {
        EXPECT_THAT(h.boxes()[0].text, HasSubstr(dir.file(c.name)));
      }
    }
    EXPECT_EQ(h.last_progress_value(), 0);
  }
  // The five entries are the four files and the folder made above; missing.fseq was never created.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            5);  // nothing written
}

TEST_F(RunTest, FrameTextRule) {
  const std::string path = fseq("show.fseq", 30, 100, 100);
  // Only an empty text or exactly "0" after trimming means automatic. "00" and "+0" are typed
  // zeros and give no frames, a negative number is logged as typed but extracts none, and a number
  // above the file's 100 is cut to 100 with a warning. The long number shows that the warning
  // quotes all digits without leading zeros, although they exceed 64 bits.
  struct Case {
    std::string text;
    std::string frame_line;
    std::int64_t extracted;
    std::string warning;  // empty: no box
  } cases[] = {
      {.text = "",
       .frame_line =
           "ℹ️ Автоматически: 100 кадров из заголовка FSEQ",
       .extracted = 100,
       .warning = ""},
      {.text = " 0 ",
       .frame_line =
           "ℹ️ Автоматически: 100 кадров из заголовка FSEQ",
       .extracted = 100,
       .warning = ""},
      {.text = "00",
       .frame_line = "ℹ️ Вручную указано: 0 кадров",
       .extracted = 0,
       .warning = ""},
      {.text = "+0",
       .frame_line = "ℹ️ Вручную указано: 0 кадров",
       .extracted = 0,
       .warning = ""},
      {.text = "7",
       .frame_line = "ℹ️ Вручную указано: 7 кадров",
       .extracted = 7,
       .warning = ""},
      {.text = "100",
       .frame_line = "ℹ️ Вручную указано: 100 кадров",
       .extracted = 100,
       .warning = ""},
      {.text = "-5",
       .frame_line = "ℹ️ Вручную указано: -5 кадров",
       .extracted = 0,
       .warning = ""},
      {.text = "250",
       .frame_line = "ℹ️ Вручную указано: 100 кадров",
       .extracted = 100,
       .warning = "Указано 250 кадров, но в файле только 100. Будет использовано 100."},
      {.text = "000123456789012345678901234567890",
       .frame_line = "ℹ️ Вручную указано: 100 кадров",
       .extracted = 100,
       .warning = "Указано 123456789012345678901234567890 кадров, но в файле только 100. Будет "
                  "использовано "
                  "100."},
  };
  for (const auto& c : cases) {
    RecordingHost h = host_for(path, "10", c.text);
    run(h);
    const auto lines = h.log_lines();
    ASSERT_GE(lines.size(), 6u) << c.text;
    EXPECT_EQ(lines[1], c.frame_line) << c.text;
    EXPECT_EQ(lines[2], "ℹ️ Шаг кадра: 25 мс (40 кадров/с)") << c.text;
    // Only the line that announces the extraction repeats the -5; the line after it and the file
    // count the 0 frames really extracted.
    const std::int64_t announced = c.text == "-5" ? -5 : c.extracted;
    EXPECT_EQ(lines[4], "🎬 Извлечение " + std::to_string(announced) + " кадров...");
    EXPECT_EQ(lines[5], "✅ Извлечено " + std::to_string(c.extracted) + " кадров (режим: линейный)");
    const auto boxes = h.boxes();
    if (c.warning.empty()) {
      // The closing box is always there, so one box means no warning. When there is a warning it
      // comes first, before the conversion.
      ASSERT_EQ(boxes.size(), 1u) << c.text;
    } else {
      ASSERT_EQ(boxes.size(), 2u) << c.text;
      EXPECT_EQ(boxes[0], (Event{Event::warning, "Предупреждение", c.warning, 0}));
    }
    EXPECT_EQ(boxes.back().title, "Успех") << c.text;
    EXPECT_EQ(read_ws2(dir.file("show_ws2.bin")).frame_count, c.extracted) << c.text;
  }
  RecordingHost h = host_for(path, "10", "abc");
  run(h);
  // Two lines, the reading line and the error: the frame text is parsed only once the file has
  // been opened and accepted.
  ASSERT_EQ(h.log_lines().size(), 2u);
  EXPECT_THAT(h.log_lines()[1], HasSubstr("«abc»"));
}

TEST_F(RunTest, ZeroFramesGiveEmptyFilesWithTheFallbackPalette) {
  const std::string path = fseq("none.fseq", 30, 0, 0);
  // Two segments, so the fallback notice is expected twice, once for each palette.
  RecordingHost h = host_for(path, "10", "0", "4,6");
  run(h);
  const auto lines = h.log_lines();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(),
                 "⚠️ Fallback: Нет данных для построения палитры"),
      2);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "✅ none_c2.bin: 6 LED, 0 кадров, 0 цветов → 256 (Fallback (первые 256 цветов))"),
      lines.end());
  const Bytes b = read_file(dir.file("none_c1.bin"));
  // Without frames there are no indices, and the file is just its fixed 780 bytes. Byte 4 holds
  // the LED count of this segment, 4; from byte 8 on everything is zero, the 768 palette bytes
  // included.
  ASSERT_EQ(b.size(), 780u);
  EXPECT_EQ(b[4], 4);
  EXPECT_TRUE(std::all_of(b.begin() + 8, b.end(), [](std::uint8_t x) { return x == 0; }));
  EXPECT_EQ(h.boxes().back().title, "Успех");
}

TEST_F(RunTest, SeveralSegmentsWriteOneFileEachWithSyncNotes) {
  const std::string path = fseq("show.final.fseq", 30, 3, 3);
  // Blank parts of the list are skipped and spaces are trimmed, so this text means 3, 5 and 2,
  // which add up to the 10 LEDs.
  RecordingHost h = host_for(path, "10", "0", " 3, ,5,2, ");
  run(h);
  const auto lines = h.log_lines();
  // The synchronisation notes follow the closing line and appear because there is more than one
  // controller. The total is 3 x 780 + 10 LEDs x 3 frames = 2370 bytes, printed with a comma
  // between thousands.
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "\n🎉 Готово! Создано 3 файлов, общий размер: 2,370 байт",
                      "\nℹ️ Синхронизация контроллеров:",
                      "   • Контроллер 1 (c1.bin) — мастер: стартует по таймеру",
                      "   • Контроллеры 2+ (c2.bin, c3.bin...) — слейвы: ждут сигнал на пине 17",
                      "   • Подключите синхро-провод: мастер (пин 4) → слейвы (пин 17)"}));
  EXPECT_EQ(lines[6], "🔗 Режим распределения: 3 контроллеров");
  EXPECT_EQ(lines[7], "\n🔧 Сегмент 1: диоды 0–2 (3 шт.)");
  const Bytes src = pattern_frames(30, 3);
  // Each start is the sum of the sizes before it: 0, 3, 3 + 5 = 8.
  const int starts[] = {0, 3, 8}, sizes[] = {3, 5, 2};
  for (int s = 0; s < 3; ++s) {
    // Only the last extension is dropped from the input name, so "show.final" survives in the
    // output names.
    const Ws2File w = read_ws2(dir.file("show.final_c" + std::to_string(s + 1) + ".bin"));
    ASSERT_EQ(w.led_count, static_cast<std::uint32_t>(sizes[s]));
    for (std::size_t f = 0; f < 3; ++f)
      for (int l = 0; l < sizes[s]; ++l) {
        const std::size_t p = f * 30 + (starts[s] + l) * 3;
        EXPECT_EQ(w.rgb(f, l), std::uint32_t(src[p] << 16 | src[p + 1] << 8 | src[p + 2]));
      }
  }
}

TEST_F(RunTest, RejectedSegmentsFailAfterExtractionAndWriteNothing) {
  const std::string path = fseq("show.fseq", 30, 3, 3);
  // "20,-10" adds up to 10 and would pass a check of the sum alone; it is refused for its negative
  // part. "5,5.0" and "5 5" are refused because a part must be one whole number. For these three
  // just the start of the message is fixed.
  struct Case {
    std::string segments, message;
  } cases[] = {
      {.segments = "560,1000,320",
       .message = "Ошибка парсинга сегментов: Сумма сегментов (1880) ≠ общему числу диодов (10)"},
      {.segments = ",,,",
       .message = "Ошибка парсинга сегментов: Сумма сегментов (0) ≠ общему числу диодов (10)"},
      {.segments = "20,-10", .message = "Ошибка парсинга сегментов: "},
      {.segments = "5,5.0", .message = "Ошибка парсинга сегментов: "},
      {.segments = "5 5", .message = "Ошибка парсинга сегментов: "},
  };
  for (const auto& c : cases) {
    RecordingHost h = host_for(path, "10", "0", c.segments);
    run(h);
    const auto lines = h.log_lines();
    // Six lines up to the end of extraction and then the error: the cut is judged only after the
    // frames have been extracted.
    ASSERT_EQ(lines.size(), 7u) << c.segments;
    EXPECT_EQ(lines[5], "✅ Извлечено 3 кадров (режим: линейный)");
    EXPECT_EQ(lines[6].rfind("\n❌ ОШИБКА: " + c.message, 0), 0u) << lines[6];
    EXPECT_EQ(h.boxes().back().title, "Ошибка конвертации");
    EXPECT_FALSE(std::filesystem::exists(dir.file("show_ws2.bin")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("show_c1.bin")));
  }
}

TEST_F(RunTest, EmptyFirstSegmentIsWrittenAsAnEmptyFile) {
  const std::string path = fseq("show.fseq", 30, 4, 4);
  RecordingHost h = host_for(path, "10", "0", "0,10");
  run(h);
  const auto lines = h.log_lines();
  // The last LED is printed as start + size - 1, so an empty segment at 0 reads 0 to -1.
  EXPECT_EQ(lines[7], "\n🔧 Сегмент 1: диоды 0–-1 (0 шт.)");
  EXPECT_EQ(lines[9],
            "⚠️ Fallback: Нет данных для построения палитры");
  EXPECT_EQ(lines[10],
            "✅ show_c1.bin: 0 LED, 4 кадров, 0 цветов → 256 (Fallback (первые 256 цветов))");
  // An empty segment keeps its file and its frame count, so the numbering of the files after it
  // does not shift.
  const Ws2File w1 = read_ws2(dir.file("show_c1.bin"));
  EXPECT_EQ(w1.led_count, 0u);
  EXPECT_EQ(w1.frame_count, 4u);
  EXPECT_EQ(read_ws2(dir.file("show_c2.bin")).led_count, 10u);
}

TEST_F(RunTest, WriteFailureAtTheSecondSegmentKeepsTheFirstFile) {
  const std::string path = fseq("show.fseq", 30, 3, 3);
  RecordingHost h = host_for(path, "10", "0", "3,3,4");
  // Made once the first file is written, so that only the second write finds it: a folder
  // cannot be replaced by a file.
  h.on_event = [&](const Event& e) {
    // The log line of segment 2 comes after the first file is complete and before the second is
    // written, which is the one moment this obstacle fits in.
    if (e.kind == Event::log && e.text.starts_with("\n🔧 Сегмент 2"))
      std::filesystem::create_directory(dir.file("show_c2.bin"));
  };
  run(h);
  const auto lines = h.log_lines();
  EXPECT_THAT(lines.back(),
              HasSubstr("\n❌ ОШИБКА: Не удалось записать файл «" + dir.file("show_c2.bin")));
  // The closing line must not appear even though one file was written. That file stays complete,
  // and the third segment is never started.
  for (const auto& l : lines) EXPECT_EQ(l.find("Готово"), std::string::npos);
  EXPECT_EQ(h.boxes().back().title, "Ошибка конвертации");
  EXPECT_EQ(read_ws2(dir.file("show_c1.bin")).led_count, 3u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("show_c3.bin")));
  // Output is written under a temporary name first, so a failed write must also take that name
  // away again.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(RunTest, AnOutputThatIsTheInputStopsTheRunBeforeAnythingIsWritten) {
  const std::string path = fseq("show.fseq", 30, 3, 3);
  // Taken before the run; any write through the hard link would change these bytes too.
  const Bytes show = read_file(path);
  // The second controller's file is another name of the show itself.
  std::filesystem::create_hard_link(path, dir.file("show_c2.bin"));
  RecordingHost h = host_for(path, "10", "0", "5,5");
  run(h);
  const std::string text = "Файл «" + dir.file("show_c2.bin") +
                           "» не записан: это тот же файл, что и входной файл «" + path +
                           "», и запись заменила бы его. Переименуйте или переместите один из них";
  const auto lines = h.log_lines();
  // The error comes directly after the line on the number of controllers, before any segment line:
  // the names of all outputs are checked first, although only the second one clashes. That is why
  // show_c1.bin is missing from the folder below.
  EXPECT_EQ(lines[lines.size() - 2], "🔗 Режим распределения: 2 контроллеров");
  EXPECT_EQ(lines.back(), "\n❌ ОШИБКА: " + text);
  ASSERT_EQ(h.boxes().size(), 1u);
  EXPECT_EQ(h.boxes().back().title, "Ошибка конвертации");
  EXPECT_EQ(h.boxes().back().text, text);
  EXPECT_EQ(read_file(path), show);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"show.fseq", "show_c2.bin"}));
}

TEST_F(RunTest, AReadOnlyOutputIsRefusedBeforeAnyFileIsWrittenAndStays) {
  const std::string path = fseq("show.fseq", 30, 3, 3);
  write_file(dir.file("show_c2.bin"), std::string("old"));
  // Takes the write permission from owner, group and others alike. Only the second output is
  // read-only, so an empty place for show_c1.bin shows that the check runs ahead of the first
  // write.
  std::filesystem::permissions(dir.file("show_c2.bin"),
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  RecordingHost h = host_for(path, "10", "0", "5,5");
  run(h);
  EXPECT_EQ(h.log_lines().back(), "\n❌ ОШИБКА: Не удалось записать файл «" +
                                      dir.file("show_c2.bin") +
                                      "»: файл защищён от записи (только для чтения)");
  EXPECT_EQ(read_file(dir.file("show_c2.bin")), Bytes({'o', 'l', 'd'}));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"show.fseq", "show_c2.bin"}));
  // Windows does not delete read-only files, so the permission is given back before the test
  // folder is cleaned up.
  std::filesystem::permissions(dir.file("show_c2.bin"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

TEST_F(RunTest, PathWithoutFolderWritesToTheWorkingFolderAndGroupsTheTotal) {
  // 53 LEDs x 23279 frames make a file of exactly 1,234,567 bytes.
  const std::string path = fseq("big.fseq", 159, 23279, 23279);
  const auto old = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it is put back right after the run, before
  // any check can leave the test.
  std::filesystem::current_path(dir.path());
  RecordingHost h = host_for("big.fseq", "53");
  run(h);
  std::filesystem::current_path(old);
  const auto lines = h.log_lines();
  EXPECT_EQ(lines.back(), "\n🎉 Готово! Создано 1 файлов, общий размер: 1,234,567 байт");
  // The input was given without a folder, so the box has nothing to print after "Папка: ". The
  // output is then found in the folder that was current during the run.
  EXPECT_EQ(h.boxes().back().text,
            "Конвертация завершена!\n\nФайлов создано: 1\nОбщий размер: 1,234,567 байт\nПапка: ");
  EXPECT_EQ(std::filesystem::file_size(dir.file("big_ws2.bin")), 1234567u);
}

TEST_F(RunTest, LayoutPathThatNamesNothingIsLikeNoLayout) {
  const std::string path = fseq("show.fseq", 30, 2, 2);
  RecordingHost h = host_for(path);
  // Neither the folder nor the file exists. The run logs the same line as for an empty layout path
  // and goes on, instead of failing.
  h.settings.xml_path = dir.file("nope/xlights_rgbeffects.xml");
  run(h);
  EXPECT_EQ(h.log_lines()[3], no_layout);
}

TEST_F(RunTest, ClosedWindowStopsTheRunWithoutFurtherFilesOrHostCalls) {
  const std::string path = fseq("show.fseq", 30, 50, 50);
  RecordingHost h = host_for(path, "10", "0", "5,5");
  std::size_t events_at_close = 0;
  h.on_event = [&](const Event& e) {
    // Marks the host as gone in the middle of the run, at the first line about segment 2. The
    // event count is taken once, with this line already in it, so any later call to the host would
    // make the final count differ.
    if (!h.gone && e.kind == Event::log && e.text.rfind("\n🔧 Сегмент 2", 0) == 0) {
      h.gone = true;
      events_at_close = h.events.size();
    }
  };
  run(h);
  // The file finished before the window closed is kept, while segment 2 has been announced but is
  // never written.
  EXPECT_TRUE(std::filesystem::exists(dir.file("show_c1.bin")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("show_c2.bin")));
  EXPECT_EQ(h.events.size(), events_at_close);
}

// The outcome says what the boxes said: files and sizes after the closing box, the error box's
// text after a failure (files written before it included), and nothing after the host left.
TEST_F(RunTest, OutcomeNamesTheFilesWrittenOrTheFailure) {
  const std::string path = fseq("show.fseq", 30, 4, 4);
  std::ostringstream err;

  RecordingHost two = host_for(path, "10", "0", "4,6");
  const RunOutcome done = convert(two, nullptr, err);
  EXPECT_TRUE(done.succeeded());
  EXPECT_EQ(two.boxes().back().title, "Успех");
  ASSERT_EQ(done.files.size(), 2u);
  EXPECT_EQ(done.files[0].path, dir.file("show_c1.bin"));
  // 780 fixed bytes plus one index byte for each LED in each frame: 4 LEDs x 4 frames give 796,
  // and 6 x 4 give 804.
  EXPECT_EQ(done.files[0].size, 780u + 4 * 4);
  EXPECT_EQ(done.files[1].path, dir.file("show_c2.bin"));
  EXPECT_EQ(done.files[1].size, 780u + 6 * 4);

  RecordingHost no_file = host_for("");
  const RunOutcome early = convert(no_file, nullptr, err);
  EXPECT_FALSE(early.succeeded());
  EXPECT_EQ(early.failure, "Выберите файл .fseq!");
  // A run stopped by an early check has a failure text but is neither completed nor abandoned;
  // these two flags alone do not tell that something went wrong.
  EXPECT_FALSE(early.completed);
  EXPECT_FALSE(early.abandoned);

  RecordingHost bad_segments = host_for(path, "10", "0", "4,5");
  const RunOutcome failed = convert(bad_segments, nullptr, err);
  EXPECT_FALSE(failed.succeeded());
  EXPECT_EQ(failed.failure, bad_segments.boxes().back().text);
  EXPECT_THAT(failed.failure, HasSubstr("Ошибка парсинга сегментов"));
  EXPECT_TRUE(failed.files.empty());

  RecordingHost closed = host_for(path);
  // Leaves at the first progress refresh, during extraction. Being abandoned is not an error: the
  // failure text stays empty, yet succeeded() is false.
  closed.on_event = [&](const Event& e) {
    if (e.kind == Event::refresh) closed.gone = true;
  };
  const RunOutcome gone = convert(closed, nullptr, err);
  EXPECT_FALSE(gone.succeeded());
  EXPECT_TRUE(gone.abandoned);
  EXPECT_EQ(gone.failure, "");
}

TEST_F(RunTest, HeaderAnnouncingMoreFramesThanTheDiskCanHoldFailsAtOnce) {
  // Plain and compressed: the frames past what the file holds are black, and billions of them
  // are never streamed out until the disk is full.
  const Bytes stored = pattern_frames(9216, 2);
  // 4,294,967,295 frames of 3072 LEDs need about 13 TB of indices, while each file here stores
  // just two frames.
  const Bytes files[] = {make_fseq(9216, 0xFFFFFFFFu, stored),
                         make_compressed_fseq(9216, 0xFFFFFFFFu, stored, {})};
  for (const Bytes& file : files) {
    const std::string path = dir.file("huge.fseq");
    write_file(path, file);
    RecordingHost h = host_for(path, "3072");
    run(h);
    EXPECT_THAT(h.log_lines().back(), HasSubstr("\n❌ ОШИБКА: Недостаточно места на диске"));
    EXPECT_EQ(h.boxes().back().title, "Ошибка конвертации");
    EXPECT_EQ(h.last_progress_value(), 0);
  }
}

}  // namespace
}  // namespace fseq2ws2::testing

namespace fseq2ws2::testing {
namespace {

// Frames of `channels` channels in which pixel p of frame f has colour (p + f) % 200 of a fixed
// table: 200 colours, so that every palette holds them exactly.
Bytes two_hundred_colours(std::uint32_t channels, std::uint32_t frames) {
  // The buffer starts as zeros and the loop fills whole pixels only, so channels left over after
  // the last full pixel stay 0.
  Bytes out(std::size_t{channels} * frames);
  for (std::uint32_t f = 0; f < frames; ++f) {
    for (std::uint32_t c = 0; c + 2 < channels; c += 3) {
      // The red value k + 20 runs from 20 to 219 and differs for each k, which alone makes the 200
      // colours distinct; 7k may wrap past 255 without harm. Together with the black of unfed LEDs
      // that is 201 colours, still within 256.
      const std::uint32_t k = (c / 3 + f) % 200;
      std::uint8_t* p = out.data() + std::size_t{f} * channels + c;
      p[0] = static_cast<std::uint8_t>(k + 20), p[1] = static_cast<std::uint8_t>(255 - k);
      p[2] = static_cast<std::uint8_t>(k * 7);
    }
  }
  return out;
}

TEST_F(RunTest, FewerChannelsThanLedsAreReadPartByPartFromEveryKindOfFile) {
  // 3072 LEDs over 2000 channels (666 pixels and a lone channel) and 1300 frames: 12 MB of strip
  // frames, read in several parts. Each LED shows its channels, the lone channel as red alone,
  // the rest black, in plain and compressed files alike.
  constexpr std::uint32_t channels = 2000, frames = 1300;
  const Bytes stored = two_hundred_colours(channels, frames);
  const Bytes files[] = {make_fseq(channels, frames, stored),
                         make_compressed_fseq(channels, frames, stored,
                                              {.block_starts = block_starts_every(frames, 97)})};
  for (const Bytes& file : files) {
    const std::string path = dir.file("short.fseq");
    write_file(path, file);
    RecordingHost h = host_for(path, "3072");
    run(h);
    ASSERT_EQ(h.boxes().back().title, "Успех") << h.boxes().back().text;
    const Ws2File w = read_ws2(dir.file("short_ws2.bin"));
    ASSERT_EQ(w.frame_count, frames);
    for (std::uint32_t f = 0; f < frames; ++f) {
      for (std::uint32_t l = 0; l < 3072; ++l) {
        // LED l starts at channel 3l, and the three conditions cover a full pixel, two channels
        // left and one left. LED 665 starts at 1995 and is full, LED 666 starts at 1998 and has
        // two, and from LED 667 on nothing is left, so `want` stays 0.
        const std::uint32_t c = 3 * l;
        std::uint32_t want = 0;
        const std::uint8_t* p = stored.data() + std::size_t{f} * channels + c;
        if (c + 2 < channels) want = std::uint32_t{p[0]} << 16 | p[1] << 8 | p[2];
        if (c + 2 == channels) want = std::uint32_t{p[0]} << 16 | p[1] << 8;
        if (c + 1 == channels) want = std::uint32_t{p[0]} << 16;
        // An assertion that ends the test at once: with 1300 x 3072 comparisons per file, one
        // misplaced channel could otherwise print millions of failures.
        ASSERT_EQ(w.rgb(f, l), want) << "frame " << f << ", LED " << l;
      }
    }
  }
}

TEST_F(RunTest, ABlockThatDoesNotDecodeEndsTheRunNotThePalette) {
  // The second block is broken: the palette stage cannot read the frames, and that is the run's
  // failure, not a reason for the first-come palette.
  const Bytes stored = pattern_frames(30, 40);
  Bytes file = make_compressed_fseq(30, 40, stored, {.block_starts = {0, 20}});
  // XOR with 0xff changes the byte whatever its value, so the block is damaged for certain. The
  // offset lies inside the second block, leaving the first one readable.
  file[block_pos(file, 1) + 6] ^= 0xff;
  const std::string path = dir.file("broken.fseq");
  write_file(path, file);
  RecordingHost h = host_for(path, "10");
  std::string trace;
  run(h, &trace);
  ASSERT_FALSE(h.boxes().empty());
  EXPECT_EQ(h.boxes().back().title, "Ошибка конвертации");
  // Blocks are counted from 0, so the broken second block is block 1, with frames 20 to 39.
  EXPECT_THAT(h.boxes().back().text,
              ::testing::StartsWith("Сжатый блок 1 (кадров 20, начиная с кадра 20)"));
  EXPECT_EQ(h.log_lines().back(), "\n❌ ОШИБКА: " + h.boxes().back().text);
  for (const std::string& line : h.log_lines())
    EXPECT_THAT(line, ::testing::Not(HasSubstr("Fallback")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("broken_ws2.bin")));
  EXPECT_EQ(h.last_progress_value(), 0);
}

// The console tool names a batch's files from the request before any run: a bad cut means the one
// file the run writes nothing to, and each mistake waits for the step that reads it.
TEST(RunRequest, NamesTheFilesOfTheCutAndHoldsEachMistakeUntilItIsRead) {
  // Trimming happens while the request is read: the path, the LED count and the frame limit all
  // carry spaces here.
  Settings s;
  s.fseq_path = " show.fseq ";
  s.num_leds = " 10 ";
  s.segments = "4, 6";
  s.frame_count_override = " 12 ";
  const RunRequest cut = read_request(s);
  EXPECT_EQ(cut.fseq, "show.fseq");
  EXPECT_EQ(cut.num_leds.get(), 10);
  ASSERT_TRUE(cut.frame_limit);
  EXPECT_EQ(cut.frame_limit->get(), 12);
  // The names come from the cut alone and have no folder, because the input path has none.
  EXPECT_EQ(cut.outputs(), (std::vector<std::string>{"show_c1.bin", "show_c2.bin"}));

  // 4 + 5 is not 10, "0" means no limit, and "XYZ" is no colour order. read_request still returns;
  // each mistake stays in its own field and is thrown by that field's get().
  s.segments = "4,5";
  s.frame_count_override = "0";
  s.color_order = "XYZ";
  const RunRequest bad = read_request(s);
  EXPECT_FALSE(bad.frame_limit);
  // With an unusable cut, outputs() falls back to the single-controller name instead of throwing,
  // so a caller can ask for the names without checking the segments first.
  EXPECT_EQ(bad.outputs(), std::vector<std::string>{"show_ws2.bin"});
  EXPECT_FALSE(bad.segments.ok());
  EXPECT_THROW(bad.segments.get(), Error);
  EXPECT_THROW(bad.color_order.get(), Error);

  // "десять" is a word, not a number; the error comes when num_leds is asked for its value.
  s.num_leds = "десять";
  EXPECT_THROW(read_request(s).num_leds.get(), Error);
}

}  // namespace
}  // namespace fseq2ws2::testing
