// The console tool: options reach the run unchanged, boxes go to standard error, exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli_main.h"
#include "cli_runner.h"
#include "fseq_builder.h"

namespace fseq2ws2::testing {
namespace {

using ::testing::HasSubstr;

// The tests pass argument lists to cli() and compare the exit status, the two captured streams and
// the files left in a TempDir. Every test starts with a show of 30 channels and 4 frames, which
// fills exactly the ten RGB LEDs most of them ask for. Status 0 means the run succeeded, 1 that a
// run failed, and 2 that the command line was refused before any run. The derived fixture adds a
// layout and a networks file, and the tests after it check placement down to single pixels.
class CliTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Initialised from dir, so it has to stay declared after it: members are initialised in order of
  // declaration.
  std::string show = dir.file("show.fseq");
  void SetUp() override { write_file(show, make_fseq(30, 4, pattern_frames(30, 4))); }
};

TEST_F(CliTest, ConvertsPrintingLogLinesAndBoxes) {
  const CliResult r = cli({"--leds", "10", show});
  EXPECT_EQ(r.status, 0);
  // Adding 1 keeps the newline in the compared text. Without a newline, find returns npos, the sum
  // wraps to 0, and the empty result fails the comparison.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "📥 Чтение show.fseq...\n");
  EXPECT_THAT(r.out, HasSubstr("\n🎉 Готово! Создано 1 файлов, общий размер: 820 байт\n"));
  // The whole of standard error is compared, so a stray line beside the box fails the test. The
  // size must agree with the one in the log.
  EXPECT_EQ(r.err,
            "info: Успех\nКонвертация завершена!\n\nФайлов создано: 1\nОбщий размер: 820 "
            "байт\nПапка: " +
                dir.path().string() + "\n\n");
  EXPECT_EQ(read_ws2(dir.file("show_ws2.bin")).led_count, 10u);
}

// The option is given with a decimal comma and printed back the same way. Currents are shown as
// whole mA, so 98.1 becomes 98 and 95.5 becomes 96. Frames are counted from 0, which puts frame 1
// at 25 ms.
TEST_F(CliTest, CurrentPerChannelReachesTheReport) {
  // Channel c of frame f is (7f + 13c + 1) mod 256: the four frames' channels sum to 3125, 3335,
  // 3289 and 3243. At 7.5 mA a channel at 255, frame 1 draws 3335 x 7.5 / 255 = 98.1 mA and the
  // average is 12992 / 4 x 7.5 / 255 = 95.5 mA.
  const CliResult r = cli({"--leds", "10", "--ma-per-channel", "7,5", show});
  // A failed run shows its error text here and stops the test, instead of leaving only puzzling
  // mismatches below.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\n🎯 Точность цветов: без потерь\n"));
  EXPECT_THAT(r.out, HasSubstr("\n⚡ Пиковый ток: 98 мА в кадре 1 (0:00.025); средний: 96 мА (7,5 "
                               "мА на канал при 255)\n"));
}

TEST_F(CliTest, PreviewIsWrittenBesideEachConvertedFile) {
  // The segments 4 and 6 split the ten LEDs into two outputs, so two previews are expected.
  const CliResult r = cli({"--leds", "10", "--segments", "4,6", "--preview", show});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"show_c1_preview.png", "show_c2_preview.png"}) {
    EXPECT_THAT(r.out, HasSubstr(std::string("\n🖼️ Превью: ") + name + "\n"));
    const Bytes b = read_file(dir.file(name));
    // Has to stop the test, because the next check builds a range of eight bytes that a shorter
    // file would not have.
    ASSERT_GE(b.size(), 8u);
    // These eight bytes are the signature every PNG file begins with.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8),
              (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
  }
}

// Without --ma-per-channel a channel at 255 counts as 20 mA. The peak in the log is the one before
// dimming, 261.6 rounded to 262.
TEST_F(CliTest, CurrentCapReachesTheRun) {
  // Frame 1 draws most: 3335 x 20 / 255 = 261.6 mA; a cap of 0.1 A dims to 100 / 261.6 = 38.2 %.
  const CliResult r = cli({"--leds", "10", "--max-current", "0,1", show});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\n⚡ Предел тока 100 мА: яркость палитры снижена до 38,2 %, "
                               "пиковый ток был 262 мА\n"));
}

TEST_F(CliTest, StepReachesTheRun) {
  // Four 25 ms frames at 50 ms: ceil(4 x 25 / 50) = 2 frames.
  const CliResult r = cli({"--leds", "10", "--step-ms", "50", show});
  // The run must succeed before the output is read back; its frame count then has to match the 2
  // that the log announces.
  ASSERT_EQ(r.status, 0) << r.err;
  // clang-format off
  EXPECT_THAT(r.out, HasSubstr("\n⏱️ Шаг кадра пересчитан: 25 → 50 мс, 4 кадра → 2 кадра\n"));
  // clang-format on
  EXPECT_EQ(read_ws2(dir.file("show_ws2.bin")).frame_count, 2u);
}

TEST_F(CliTest, OptionsReachTheRun) {
  // "-5" starts with a dash and must still be taken as the value of --frames, not as an unknown
  // option.
  CliResult r =
      cli({"--leds", "10", "--frames", "-5", "--segments", "4,6", "--order", "BGR", show});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("ℹ️ Вручную указано: -5 кадров\n"));
  EXPECT_THAT(r.out, HasSubstr("🔗 Режим распределения: 2 контроллеров\n"));
  // The second controller's file shows that --segments changed the output and not just the log.
  EXPECT_TRUE(std::filesystem::exists(dir.file("show_c2.bin")));

  write_file(dir.file("xlights_rgbeffects.xml"),
             make_layout_xml({{"A", "1", "3"}, {"B", "13", "2"}}));
  r = cli({"--leds", "10", "--layout", dir.file("xlights_rgbeffects.xml"), show});
  EXPECT_THAT(r.out, HasSubstr("(режим: умный (с защитой))"));
  // The same layout as in the run before, so the changed mode in the log can come only from
  // --no-auto-zero.
  r = cli({"--leds", "10", "--no-auto-zero", "--layout", dir.file("xlights_rgbeffects.xml"), show});
  EXPECT_THAT(r.out, HasSubstr("(режим: линейный)"));
}

TEST_F(CliTest, BadTextsTakeTheRunsOwnPathAndStatusOne) {
  // The command line accepts these texts as they are and the run refuses them, hence status 1 and
  // a box instead of status 2. No argument at all and an empty name end in the same request to
  // choose a file. 5000 lies above the limit of 3072.
  const struct {
    std::vector<std::string> args;
    std::string box;
  } cases[] = {
      {.args = {"--leds", "abc", show},
       .box = "error: Ошибка конвертации\nНе является целым числом: «abc»\n\n"},
      {.args = {}, .box = "error: Ошибка\nВыберите файл .fseq!\n\n"},
      {.args = {""}, .box = "error: Ошибка\nВыберите файл .fseq!\n\n"},
      {.args = {"--leds", "5000", show},
       .box = "error: Ошибка\nКоличество диодов должно быть от 1 до 3072\n\n"},
  };
  for (const auto& c : cases) {
    const CliResult r = cli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.box));
  }
}

TEST_F(CliTest, SeveralFilesConvertInTurnAndTheWorstStatusWins) {
  const std::string second = dir.file("second.fseq");
  write_file(second, make_fseq(30, 2, pattern_frames(30, 2)));
  // The missing file stands in the middle: the output of the one after it proves that the batch
  // goes on, and the final status stays 1 although the last file succeeded.
  CliResult r = cli({"--leds", "10", show, dir.file("missing.fseq"), second});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::filesystem::exists(dir.file("show_ws2.bin")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("second_ws2.bin")));
  EXPECT_THAT(r.err, HasSubstr("error: Ошибка конвертации\nНе удалось открыть файл «" +
                               dir.file("missing.fseq")));
}

TEST_F(CliTest, ABatchWhoseInputsWouldWriteOneFileIsRefusedBeforeAnyRun) {
  // The output's name is built from the input's name without its extension, so "show.bak" and
  // "show.fseq" both lead to "show_ws2.bin".
  write_file(dir.file("show.bak"), make_fseq(30, 2, pattern_frames(30, 2)));
  std::filesystem::create_directory(dir.path() / "sub");
  // The same show spelled through "sub/..": the clash has to be found although the two texts
  // differ.
  const std::string same_place = (dir.path() / "sub" / ".." / "show.fseq").string();
  // With segments the clash is reported for the first file both inputs would write, "show_c1.bin",
  // and not for a "_ws2" name.
  const struct {
    std::vector<std::string> args;
    std::string second, output;
  } cases[] = {
      {.args = {"--leds", "10", show, dir.file("show.bak")},
       .second = dir.file("show.bak"),
       .output = dir.file("show_ws2.bin")},
      {.args = {"--leds", "10", "--segments", "4,6", show, same_place},
       .second = same_place,
       .output = dir.file("show_c1.bin")},
  };
  for (const auto& c : cases) {
    const CliResult r = cli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("Ошибка в параметрах: файлы «" + show + "» и «" + c.second +
                                 "» записали бы один и тот же файл «" + c.output + "»"));
    // Empty standard output means not even the first input was begun, although that one could have
    // been converted alone.
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(c.output));
  }
}

TEST_F(CliTest, ABatchWhereOneRunWouldWriteOverAnothersInputIsRefusedBeforeAnyRun) {
  // A show that happens to be named like the first run's output, in either order.
  const std::string named_like = dir.file("show_ws2.bin");
  write_file(named_like, make_fseq(30, 2, pattern_frames(30, 2)));
  // Kept to prove at the end that the file serving as both input and would-be output was never
  // touched.
  const Bytes kept = read_file(named_like);
  // Both orders must give the same message: the conversion of "show.fseq" is the one at fault,
  // whichever file comes first.
  for (const auto& files :
       {std::vector<std::string>{show, named_like}, std::vector<std::string>{named_like, show}}) {
    const CliResult r = cli({"--leds", "10", files[0], files[1]});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Ошибка в параметрах: при конвертации «" + show + "» файл «" + named_like +
                         "» был бы записан поверх входного файла «" + named_like +
                         "»; переименуйте или переместите один из них\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(read_file(named_like), kept);
  // Just the two inputs remain, so neither refused batch left an output or a temporary.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"show.fseq", "show_ws2.bin"}));
  // Alone, the run itself stops before writing over its own input.
  std::filesystem::remove(named_like);
  // Now the output's name is a link to the input itself. The old file had to go first, since a
  // link cannot be made over an existing name.
  std::filesystem::create_hard_link(show, named_like);
  const CliResult alone = cli({"--leds", "10", show});
  // With a single input there is no batch to refuse. The run finds the clash itself, so the status
  // is 1 and not 2.
  EXPECT_EQ(alone.status, 1);
  EXPECT_THAT(alone.err, HasSubstr("error: Ошибка конвертации\nФайл «" + named_like +
                                   "» не записан: это тот же файл, что и входной файл «" + show));
}

TEST_F(CliTest, ANameWithWhiteSpaceAroundItIsThatVeryFile) {
  const std::string spaced = dir.file(" show.fseq");
  // Two frames here against four in "show.fseq": the frame count of an output tells which of the
  // two was read.
  write_file(spaced, make_fseq(30, 2, pattern_frames(30, 2)));
  CliResult r = cli({"--leds", "10", spaced});
  ASSERT_EQ(r.status, 0) << r.err;
  // The output's name keeps the leading space too, so the spaced show does not write over the
  // output of its twin.
  EXPECT_EQ(read_ws2(dir.file(" show_ws2.bin")).frame_count, 2u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("show_ws2.bin")));
  // Without a file of its own, the name means the one without the spaces.
  r = cli({"--leds", "10", show + "  "});
  ASSERT_EQ(r.status, 0) << r.err;
  // Four frames prove that the name with trailing spaces was resolved to the plain file.
  EXPECT_EQ(read_ws2(dir.file("show_ws2.bin")).frame_count, 4u);
}

TEST_F(CliTest, AMistypedLayoutIsSaidToBeMissing) {
  const std::string typo = dir.file("typo.xml");
  const CliResult r = cli({"--leds", "10", "--layout", typo, show});
  // A missing layout is a warning and not an error: the run falls back to the linear mode and
  // still succeeds.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(
      r.out,
      HasSubstr("XMLLoader: Не указан — используется линейный режим (риск "
                "'зацепления' линий!)\n⚠️ Файл раскладки «" +
                typo + "» не найден\n"));
}

TEST_F(CliTest, AnOutputThatCannotBeWrittenStillLetsTheRunWriteItsFiles) {
  // cli() makes its own working streams, so this test calls cli_main directly with a stream whose
  // bad bit makes every write to it fail.
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  std::ostringstream err;
  // argv only borrows pointers, so the strings have to outlive the call.
  const std::string program = "fseq2ws2-cli", leds = "--leds", ten = "10";
  const char* argv[] = {program.c_str(), leds.c_str(), ten.c_str(), show.c_str()};
  // The lost log makes the status 1, yet the conversion itself is complete, as the file read below
  // shows. The count 4 matches argv, which has no closing null pointer.
  EXPECT_EQ(cli_main(4, argv, out, err, false), 1);
  EXPECT_THAT(err.str(), HasSubstr("Не удалось вывести журнал"));
  EXPECT_EQ(read_ws2(dir.file("show_ws2.bin")).led_count, 10u);
}

TEST_F(CliTest, UsageErrorsAreToldInRussian) {
  // One case for each kind of mistake: an option repeated, an unknown one, one without its value,
  // and a value outside the permitted set, which the message lists.
  const struct {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {.args = {"--leds", "1", "--leds", "2", show},
       .text = "--leds указан 2 раза, а допускается не больше 1"},
      {.args = {"--bogus", show}, .text = "лишние или неизвестные параметры: «--bogus»"},
      {.args = {show, "--frames"}, .text = "у --frames не указано значение"},
      {.args = {"--order", "RGBW", show},
       .text = "у --order недопустимое значение «RGBW»; допустимы: «RGB», «GRB», «RBG», «BRG», "
               "«BGR», «GBR»"},
  };
  for (const auto& c : cases) {
    const CliResult r = cli(c.args);
    EXPECT_EQ(r.status, 2);
    // The comparison is exact, so the message is followed by the hint about --help and by nothing
    // else.
    EXPECT_EQ(r.err, "Ошибка в параметрах: " + c.text + "\nСправка: fseq2ws2-cli --help\n");
  }
}

TEST_F(CliTest, UsageErrorsAndHelp) {
  // The last list is the option alone, with neither a value nor a show; it must be refused as a
  // usage error before the missing input is noticed.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--order", "RGBW", show}, {"--bogus", show}, {"--leds"}}) {
    const CliResult r = cli(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_THAT(r.err, HasSubstr("Ошибка в параметрах")) << args[0];
    // The show passed in two of the lists is valid, so an output here would mean that a run
    // started despite the bad option.
    EXPECT_FALSE(std::filesystem::exists(dir.file("show_ws2.bin")));
  }
  // Help is a successful request: it needs no input file and goes to standard output.
  const CliResult help = cli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--segments"));
  EXPECT_THAT(help.out, HasSubstr("\nКод выхода: 0 — все файлы сконвертированы, 1 — хотя бы один "
                                  "нет, 2 — ошибка в параметрах.\n"));
}

// Two controllers back to back: C1, one universe of 9 channels (channels 1-9), and C2, a DDP
// output of 12 (10-21). A sits on C1, B and the single-colour flood F on C2, T cannot be placed.
class CliLayoutTest : public CliTest {
 protected:
  std::string layout = dir.file("xlights_rgbeffects.xml");
  // The base set-up has to be called explicitly, as this one replaces it; without it the show
  // would not exist.
  void SetUp() override {
    CliTest::SetUp();
    // No option names this file. It is found beside the layout, so both have to be in the same
    // folder.
    write_file(dir.file("xlights_networks.xml"), two_controllers_networks);
    // "!C2:1" is the first channel of C2, which is channel 10. B's two nodes take channels 10-15,
    // so ">B:1", the first channel after B, puts F on 16. T counts from a model that does not
    // exist and therefore gets no channels.
    write_file(layout,
               "<xrgb><models>"
               "<model name=\"A\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"3\" "
               "StringType=\"RGB Nodes\" StartChannel=\"!C1:1\"/>"
               "<model name=\"B\" DisplayAs=\"Single Line\" NumStrings=\"1\" NodesPerString=\"2\" "
               "StartChannel=\"!C2:1\"/>"
               "<model name=\"F\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"10\" "
               "StringType=\"Single Color White\" StartChannel=\"&gt;B:1\"/>"
               "<model name=\"T\" DisplayAs=\"Tree 360\" parm1=\"2\" parm2=\"5\" "
               "StartChannel=\"&gt;Missing:1\"/>"
               "</models></xrgb>");
  }
};

// LEDs are packed in the order of the models: A's three nodes take 0-2 and B's two take 3-4. F has
// a channel but is not an RGB model, and T has no channels, so both show a dash for LEDs and the
// strip holds 2 models of 4.
TEST_F(CliLayoutTest, ModelsPrintsThePlacementAndConvertsNothing) {
  const CliResult r = cli({"--layout", layout, "--models", show});
  EXPECT_EQ(r.status, 0) << r.err;
  // The formatter counts the bytes of emoji texts, not letters: the text stays as written.
  // clang-format off
  EXPECT_EQ(r.out,
            "Модель\tКаналы\tУзлы\tКаналов на узел\tКонтроллер\tСветодиоды\tПорт\tПримечание\n"
            "A\t1–9\t3\t3\tC1\t0–2\t\t\n"
            "B\t10–15\t2\t3\tC2\t3–4\t\t\n"
            "F\t16–16\t1\t1\tC2\t—\t\tне RGB-пиксели: одноцветная\n"
            "T\t—\t—\t—\t—\t—\t\tне размещена: модель «Missing», от которой отсчитывается начальный "
            "канал, не найдена\n"
            "ℹ️ В ленте 2 модели из 4\n"
            "ℹ️ Не RGB-пиксели, в ленту не входят: 1 модель — одноцветная: "
            "'F'\n"
            "⚠️ Не размещена 1 модель (модель «Missing», от которой "
            "отсчитывается "
            "начальный "
            "канал, не найдена): 'T'\n");
  // clang-format on
  EXPECT_FALSE(std::filesystem::exists(dir.file("show_ws2.bin")));
}

TEST_F(CliTest, PortSettingsAreBakedInUnlessNoWiringIsGiven) {
  // R: 3 nodes on channels 1-9, reversed, after one null pixel; G: 1 node on 10-12, stored GRB.
  const std::string layout = dir.file("xlights_rgbeffects.xml");
  // R carries its settings on the port, in ControllerConnection, while G's order is part of the
  // model's own StringType. That difference decides what --no-wiring switches off.
  write_file(layout,
             "<xrgb><models>"
             "<model name=\"R\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"3\" "
             "StartChannel=\"1\"><ControllerConnection Port=\"1\" nullNodes=\"1\" "
             "Reverse=\"1\" colorOrder=\"GRB\"/></model>"
             "<model name=\"G\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"1\" "
             "StringType=\"GRB Nodes\" StartChannel=\"10\"/>"
             "</models></xrgb>");
  // The listing needs only the layout, so no show is given.
  const CliResult listing = cli({"--layout", layout, "--models"});
  ASSERT_EQ(listing.status, 0) << listing.err;
  // The null pixel belongs to the model's stretch of the strip: 1 + 3 nodes make LEDs 0-3, which
  // moves G to LED 4.
  EXPECT_THAT(listing.out,
              HasSubstr("R\t1–9\t3\t3\t\t0–3\tпустые в начале 1, обратный порядок, порядок на "
                        "проводе GRB\t\n"));
  EXPECT_THAT(listing.out, HasSubstr("G\t10–12\t1\t3\t\t4–4\tканалы в порядке GRB\t\n"));

  // Called with the same arguments as in SetUp, so these are the very bytes stored in the show.
  const Bytes frames = pattern_frames(30, 4);
  // For frame 1 and channel 7 the index is 1 x 30 + 7 - 1 = 36.
  const auto rgb_at = [&](std::size_t f, std::size_t c) {  // channels c, c+1, c+2 (1-based) as RGB
    const std::size_t i = f * 30 + c - 1;
    return static_cast<std::uint32_t>(frames[i] << 16 | frames[i + 1] << 8 | frames[i + 2]);
  };
  // Green is stored first, so red comes from the second byte; the result is still packed as
  // 0xRRGGBB.
  const auto grb_at = [&](std::size_t f, std::size_t c) {  // the same channels stored G, R, B
    const std::size_t i = f * 30 + c - 1;
    return static_cast<std::uint32_t>(frames[i + 1] << 16 | frames[i] << 8 | frames[i + 2]);
  };
  // The second pass writes the same output file again, so each result has to be read before the
  // next run.
  for (const bool wiring : {true, false}) {
    SCOPED_TRACE(wiring ? "wired" : "--no-wiring");
    std::vector<std::string> args = {"--leds", "5", "--layout", layout, show};
    if (!wiring) args.insert(args.begin(), "--no-wiring");
    const CliResult r = cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Ws2File w = read_ws2(dir.file("show_ws2.bin"));
    for (std::size_t f = 0; f < 4; ++f) {
      // With wiring, LED 0 is the dark null pixel, R runs backwards from channel 7 to 1, and G
      // follows on LED 4. Without it, R starts at LED 0 and LED 4 stays dark. G's channels are
      // reordered either way, since that is how the show stores them. R's wire order GRB leaves
      // the colours read back unchanged.
      const std::vector<std::uint32_t> expected =
          wiring ? std::vector<std::uint32_t>{0, rgb_at(f, 7), rgb_at(f, 4), rgb_at(f, 1),
                                              grb_at(f, 10)}
                 : std::vector<std::uint32_t>{rgb_at(f, 1), rgb_at(f, 4), rgb_at(f, 7),
                                              grb_at(f, 10), 0};
      for (std::size_t led = 0; led < 5; ++led) EXPECT_EQ(w.rgb(f, led), expected[led]) << led;
    }
  }
}

TEST_F(CliLayoutTest, ControllerKeepsItsModelsPackedFromLedZero) {
  // Kept in a variable so that the expected colours below come from the same bytes as the show.
  Bytes frames = pattern_frames(30, 4);
  write_file(show, make_fseq(30, 4, frames));
  // B is the one model of C2 that enters the strip. Its two nodes fill half of the 4 LEDs asked
  // for.
  const CliResult r = cli({"--leds", "4", "--layout", layout, "--controller", "C2", show});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(
      r.out,
      HasSubstr("ℹ️ Контроллер «C2»: в ленте 1 модель из 3\n"));
  EXPECT_THAT(r.out, HasSubstr("✅ XML: Загружено 1 моделей, мёртвые зоны чистые\n"));
  const Ws2File w = read_ws2(dir.file("show_ws2.bin"));
  ASSERT_EQ(w.frame_count, 4u);
  for (std::size_t f = 0; f < 4; ++f) {
    for (std::size_t led = 0; led < 2; ++led) {
      // The offset counts from 0, so channel 10 is byte 9 of a frame. For frame 1 and LED 1 it is
      // 30 + 9 + 3 = 42.
      const std::size_t c = f * 30 + 9 + led * 3;  // B's node `led`: channels 10 + 3 * led on
      EXPECT_EQ(w.rgb(f, led), frames[c] << 16 | frames[c + 1] << 8 | frames[c + 2]);
    }
    // LEDs past B's two nodes must be black. In the full layout B sits on LEDs 3-4, so colour here
    // would mean that it was not moved to the start.
    EXPECT_EQ(w.rgb(f, 2), 0u);
    EXPECT_EQ(w.rgb(f, 3), 0u);
  }
}

TEST_F(CliLayoutTest, LayoutOptionsWithoutALayoutOrAnUnknownControllerAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Two options that make no sense without a layout, then a controller that the networks file does
  // not have. That last message also lists the names that would have been accepted.
  const std::vector<Case> cases = {
      {.args = {"--models", show}, .message = "--models нужен файл раскладки --layout"},
      {.args = {"--controller", "C2", show},
       .message = "--controller нужен файл раскладки --layout"},
      {.args = {"--layout", layout, "--controller", "C3", show},
       .message = "контроллер «C3» не найден в xlights_networks.xml\n"
                  "Контроллеры в xlights_networks.xml: «C1» «C2»\n"},
  };
  for (const Case& c : cases) {
    const CliResult r = cli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    // An unknown controller is a matter of file content and not of syntax, yet it is refused with
    // status 2 before anything is converted.
    EXPECT_FALSE(std::filesystem::exists(dir.file("show_ws2.bin")));
  }
}

}  // namespace
}  // namespace fseq2ws2::testing
