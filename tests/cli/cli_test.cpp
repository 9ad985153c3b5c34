// The console tool: options reach the run unchanged, boxes go to standard error, exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli_main.h"
#include "fseq_builder.h"

namespace fseq2ws2::testing {
namespace {

using ::testing::HasSubstr;

struct CliResult {
  int status;
  std::string out, err;
};

CliResult cli(std::vector<std::string> args) {
  args.insert(args.begin(), "fseq2ws2-cli");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = cli_main(static_cast<int>(argv.size()), argv.data(), out, err, false);
  return {status, out.str(), err.str()};
}

class CliTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string show = dir.file("show.fseq");
  void SetUp() override { write_file(show, make_fseq(30, 4, pattern_frames(30, 4))); }
};

TEST_F(CliTest, ConvertsPrintingLogLinesAndBoxes) {
  const CliResult r = cli({"--leds", "10", show});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "📥 Чтение show.fseq...\n");
  EXPECT_THAT(r.out, HasSubstr("\n🎉 Готово! Создано 1 файлов, общий размер: 820 байт\n"));
  EXPECT_EQ(r.err,
            "info: Успех\nКонвертация завершена!\n\nФайлов создано: 1\nОбщий размер: 820 "
            "байт\nПапка: " +
                dir.path().string() + "\n\n");
  EXPECT_EQ(read_ws2(dir.file("show_ws2.bin")).led_count, 10u);
}

TEST_F(CliTest, OptionsReachTheRun) {
  CliResult r =
      cli({"--leds", "10", "--frames", "-5", "--segments", "4,6", "--order", "BGR", show});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("ℹ️ Вручную указано: -5 кадров\n"));
  EXPECT_THAT(r.out, HasSubstr("🔗 Режим распределения: 2 контроллеров\n"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("show_c2.bin")));

  write_file(dir.file("xlights_rgbeffects.xml"),
             make_layout_xml({{"A", "1", "3"}, {"B", "13", "2"}}));
  r = cli({"--leds", "10", "--layout", dir.file("xlights_rgbeffects.xml"), show});
  EXPECT_THAT(r.out, HasSubstr("(режим: умный (с защитой))"));
  r = cli({"--leds", "10", "--no-auto-zero", "--layout", dir.file("xlights_rgbeffects.xml"), show});
  EXPECT_THAT(r.out, HasSubstr("(режим: линейный)"));
}

TEST_F(CliTest, BadTextsTakeTheRunsOwnPathAndStatusOne) {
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
  CliResult r = cli({"--leds", "10", show, dir.file("missing.fseq"), second});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::filesystem::exists(dir.file("show_ws2.bin")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("second_ws2.bin")));
  EXPECT_THAT(r.err, HasSubstr("error: Ошибка конвертации\nНе удалось открыть файл «" +
                               dir.file("missing.fseq")));
}

TEST_F(CliTest, UsageErrorsAndHelp) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--order", "RGBW", show}, {"--bogus", show}, {"--leds"}}) {
    const CliResult r = cli(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_THAT(r.err, HasSubstr("Ошибка в параметрах")) << args[0];
    EXPECT_FALSE(std::filesystem::exists(dir.file("show_ws2.bin")));
  }
  const CliResult help = cli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--segments"));
}

}  // namespace
}  // namespace fseq2ws2::testing
