// The console tool's look at finished WS2 files (--info, --preview) and its JSON output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>

#include "cli_main.h"
#include "cli_runner.h"
#include "fseq2ws2/base/palette.h"
#include "fseq2ws2/formats/ws2_encoder.h"
#include "fseq_builder.h"
#include "json_writer.h"

namespace fseq2ws2::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Entry 0 black, 1 white, 2 red, 3 (51, 102, 153). Four LEDs, three frames: frame 0 one white
// LED, 765 / 255 x 20 mA = 60 mA; frame 1 red, red and (51, 102, 153), 816 / 255 x 20 = 64 mA;
// frame 2 (51, 102, 153) alone, 24 mA. Peak 64 mA in frame 1, average 148 / 3 = 49.33 mA.
class Ws2InfoTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Initialised from `dir`, so it has to stay declared after it: members are initialised in the
  // order they are declared.
  std::string ws2 = dir.file("show_ws2.bin");
  void SetUp() override {
    Palette palette{};
    // Three bytes an entry, red, green, blue; the rest of the palette stays zero from `palette{}`.
    // The last argument of write_ws2 holds one index per LED, frame after frame: 1 0 0 0, then 2 2
    // 3 0, then 0 0 0 3. All four entries are in use, hence the 4 colours the tests expect.
    const std::uint8_t rgb[] = {0, 0, 0, 255, 255, 255, 255, 0, 0, 51, 102, 153};
    std::copy(std::begin(rgb), std::end(rgb), palette.begin());
    write_ws2(ws2, 4, 3, palette, Bytes{1, 0, 0, 0, 2, 2, 3, 0, 0, 0, 0, 3});
  }
};

TEST_F(Ws2InfoTest, TellsCountsLengthAndCurrentOfAKnownFile) {
  // Without --step-ms a frame lasts 25 ms: 3 x 25 = 75 ms in all, and frame 1, counted from 0,
  // starts at 25 ms. The average of 49.33 mA is shown as 49.
  CliResult r = cli({"--info", ws2});
  EXPECT_EQ(r.status, 0) << r.err;
  // The formatter counts the bytes of emoji texts, not letters: the text stays as written.
  // clang-format off
  EXPECT_EQ(r.out,
            "📄 show_ws2.bin: 4 светодиода, 3 кадра, 4 цвета из 256\n"
            "⏱️ Длительность: 0:00.075 при шаге 25 мс (по умолчанию: в файле WS2 шага кадра нет, "
            "другой задаётся --step-ms)\n"
            "⚡ Пиковый ток: 64 мА в кадре 1 (0:00.025); средний: 49 мА (20 мА на канал при 255)\n");
  // clang-format on
  EXPECT_EQ(r.err, "");

  // The current is given with a decimal comma and is printed with one. The step makes the show 3 x
  // 50 = 150 ms long and puts frame 1 at 50 ms; the expected line ends right after the step,
  // without the note about the default.
  r = cli({"--info", "--step-ms", "50", "--ma-per-channel", "7,5", ws2});
  EXPECT_EQ(r.status, 0) << r.err;
  // 64 x 7.5 / 20 = 24 mA, 49.33 x 7.5 / 20 = 18.5 mA: the half rounds away from zero.
  EXPECT_THAT(r.out,
              HasSubstr("⏱️ Длительность: 0:00.150 при шаге 50 мс\n"));
  EXPECT_THAT(r.out, HasSubstr("⚡ Пиковый ток: 24 мА в кадре 1 (0:00.050); средний: 19 мА (7,5 мА "
                               "на канал при 255)\n"));
}

TEST_F(Ws2InfoTest, ADamagedFileIsAnErrorWhileTheOthersAreStillShown) {
  const std::string cut = dir.file("cut.bin");
  Bytes bytes = read_file(ws2);
  // The full size is 780 bytes plus one index for each of 4 x 3 pixels, 792; one byte less leaves
  // 791.
  bytes.pop_back();
  write_file(cut, bytes);
  // The damaged file comes first, so the good one is shown only if the tool goes on after an
  // error. Status 1 stands for a file that failed, 2 for wrong parameters.
  const CliResult r = cli({"--info", cut, ws2, dir.file("missing.bin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, StartsWith("📄 show_ws2.bin: 4 светодиода"));
  EXPECT_THAT(r.err, HasSubstr("Ошибка: «" + cut +
                               "»: файл WS2 обрезан: по заголовку 4 LED × 3 кадра в нём должно "
                               "быть 792 байта, а их 791 (на 1 байт меньше)\n"));
  EXPECT_THAT(r.err, HasSubstr("missing.bin"));
}

TEST_F(Ws2InfoTest, PreviewIsWrittenBesideTheFile) {
  const CliResult r = cli({"--info", "--preview", ws2});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string png = dir.file("show_ws2_preview.png");
  EXPECT_THAT(r.out, HasSubstr("🖼️ Превью: " + png + "\n"));
  const Bytes b = read_file(png);
  // Stops the test on a shorter file, where `b.begin() + 8` would run past the end. The eight
  // bytes compared next are the PNG signature.
  ASSERT_GE(b.size(), 8u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
}

TEST_F(Ws2InfoTest, JsonIsOneDocumentWithEveryFile) {
  // A file that cannot be read still gets its object in `files`, though the status is 1. At 40 ms
  // a frame the length is 3 x 40 = 120 ms and the peak in frame 1 is at 40 ms. The expected prefix
  // stops at 49.33, which leaves open how many more digits of 148 / 3 are written.
  const CliResult r = cli({"--info", "--json", "--step-ms", "40", ws2, dir.file("missing.bin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, StartsWith("{\"step_ms\":40,\"step_ms_given\":true,\"ma_per_channel\":20,"
                                "\"files\":[{\"file\":" +
                                json_string(ws2) +
                                ",\"ok\":true,\"leds\":4,\"frames\":3,\"colours_used\":4,"
                                "\"duration_ms\":120,\"peak_ma\":64,\"peak_frame\":1,"
                                "\"peak_time_ms\":40,\"average_ma\":49.33"));
  // The path goes through json_string because a Windows path has backslashes, which JSON escapes.
  EXPECT_THAT(r.out, HasSubstr("},{\"file\":" + json_string(dir.file("missing.bin")) +
                               ",\"ok\":false,\"error\":\"Не удалось"));
  // The last five characters close the error string, its file object, the `files` array and the
  // document, then end the line.
  EXPECT_EQ(r.out.substr(r.out.size() - 5), "\"}]}\n");
}

TEST_F(Ws2InfoTest, OptionsOutOfPlaceOrOutOfRangeAreUsageErrors) {
  // The fixture never creates show.fseq, so the cases that name it also show that a bad value is
  // reported ahead of a missing file. --step-ms takes whole numbers, so 2.5 is refused, while
  // --ma-per-channel accepts a fraction elsewhere in these tests but neither a sign nor a unit.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--preview", "--models", "--layout", ws2}, "--preview нельзя указывать вместе с --models"},
      {{"--step-ms", "0", dir.file("show.fseq")}, "у --step-ms недопустимое значение «0»"},
      {{"--json", ws2}, "--json действует вместе с --models или --info"},
      {{"--info", "--models", ws2}, "--info нельзя указывать вместе с --models"},
      {{"--info"}, "--info: укажите файлы WS2"},
      {{"--info", "--step-ms", "0", ws2}, "у --step-ms недопустимое значение «0»"},
      {{"--info", "--step-ms", "2.5", ws2}, "у --step-ms недопустимое значение «2.5»"},
      {{"--info", "--ma-per-channel", "-1", ws2}, "у --ma-per-channel недопустимое значение «-1»"},
      {{"--info", "--ma-per-channel", "20mA", ws2},
       "у --ma-per-channel недопустимое значение «20mA»"},
      {{"--max-current", "0", dir.file("show.fseq")}, "у --max-current недопустимое значение «0»"},
      {{"--max-current", "5A", dir.file("show.fseq")},
       "у --max-current недопустимое значение «5A»"},
      {{"--info", "--max-current", "5", ws2}, "--max-current нельзя указывать вместе с --info"},
      {{"--ma-per-channel", "0", dir.file("show.fseq")},
       "у --ma-per-channel недопустимое значение «0»"},
  };
  for (const auto& c : cases) {
    const CliResult r = cli(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_THAT(r.err, HasSubstr("Ошибка в параметрах: " + std::string(c.message)));
    // Empty standard output shows that the good file named in many of the cases was not reported
    // on before the refusal.
    EXPECT_EQ(r.out, "") << c.message;
  }
}

TEST(JsonWriter, EscapesStringsAndNestsValues) {
  EXPECT_EQ(json_string("a\"b\\c\n\t\x01/"), "\"a\\\"b\\\\c\\n\\t\\u0001/\"");
  EXPECT_EQ(json_string("Ёлка 🎄"), "\"Ёлка 🎄\"");
  // A lone continuation byte, a cut two-byte character and an overlong slash each become U+FFFD.
  EXPECT_EQ(json_string("x\x80y\xd0"), "\"x\xef\xbf\xbdy\xef\xbf\xbd\"");
  // Each of the two bytes is replaced by itself, so one overlong character gives two U+FFFD.
  EXPECT_EQ(json_string("\xc0\xaf"), "\"\xef\xbf\xbd\xef\xbf\xbd\"");
  JsonWriter j;
  // The writer puts in the commas itself, also after the empty object. JSON has no infinity, so
  // 1.0 / 0.0 comes out as null, and text() ends the document with a newline.
  j.begin_object().key("a").begin_array().value(1).value(-2.5).value(true).null().end_array();
  j.key("b").begin_object().end_object().key("c").value(1.0 / 0.0).end_object();
  EXPECT_EQ(j.text(), "{\"a\":[1,-2.5,true,null],\"b\":{},\"c\":null}\n");
}

// Two controllers: C1 with A (3 nodes, channels 1-9), C2 with B (2 nodes, 10-15).
TEST(ModelsJson, ListsModelsControllersAndSummary) {
  TempDir dir;
  // The command line names the layout alone; the controllers are found because this file lies in
  // the same folder.
  write_file(dir.file("xlights_networks.xml"), two_controllers_networks);
  const std::string layout = dir.file("xlights_rgbeffects.xml");
  // "!C2:1" is the first channel of C2, which starts at channel 10, so B's 2 nodes x 3 channels
  // take 10-15. Its name holds a quote, unescaped from XML and escaped again for JSON.
  write_file(layout,
             "<xrgb><models>"
             "<model name=\"A\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"3\" "
             "StartChannel=\"!C1:1\"/>"
             "<model name=\"B&quot;\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"2\" "
             "StringType=\"GRB Nodes\" StartChannel=\"!C2:1\"/>"
             "</models></xrgb>");
  const CliResult r = cli({"--layout", layout, "--models", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("{\"models\":[{\"name\":\"A\",\"type\":\"Single Line\","
                                "\"placed\":true,\"channels\":[[1,9]],\"nodes\":3,"
                                "\"channels_per_node\":3,\"rgb_pixels\":true,\"controller\":\"C1\","
                                "\"node_order\":\"RGB\",\"strip_leds\":[0,2],\"port\":{"));
  // LEDs are numbered from 0 through both controllers, not afresh for each: channel 10 gives (10 -
  // 1) / 3 = 3, so B has LEDs 3 and 4. Its node order comes from StringType; A has none and is
  // listed as RGB.
  EXPECT_THAT(r.out, HasSubstr("{\"name\":\"B\\\"\",\"type\":\"Single Line\",\"placed\":true,"
                               "\"channels\":[[10,15]],\"nodes\":2,\"channels_per_node\":3,"
                               "\"rgb_pixels\":true,\"controller\":\"C2\",\"node_order\":\"GRB\","
                               "\"strip_leds\":[3,4]"));
  EXPECT_THAT(r.out, HasSubstr("\"controllers\":[{\"name\":\"C1\",\"start_channel\":1,"
                               "\"channels\":9,\"player_only\":false},{\"name\":\"C2\","
                               "\"start_channel\":10,\"channels\":12,\"player_only\":false}]"));
  EXPECT_THAT(r.out, HasSubstr("\"summary\":[\"ℹ️ "));
  EXPECT_EQ(r.out.back(), '\n');
  // The first newline is also the last character, so the whole document is on one line.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
}

}  // namespace
}  // namespace fseq2ws2::testing
