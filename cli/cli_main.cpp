#include "cli_main.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <exception>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "color_order.h"
#include "console_host.h"
#include "error.h"
#include "files.h"
#include "layout_stage.h"
#include "layout_summary.h"
#include "output_naming.h"
#include "placement.h"
#include "placement_listing.h"
#include "run.h"
#include "segments.h"
#include "strip.h"
#include "system.h"
#include "usage_texts.h"
#include "whole_number.h"
#include "ws2_info.h"

namespace fseq2ws2 {

namespace {

// The first file a run of `fseq_path` writes, with the folder made absolute and free of "..",
// so that two spellings of one place compare equal.
std::string first_output(const std::string& fseq_path, const Settings& settings) {
  const OutputNaming naming = output_naming(typed_path(fseq_path));
  bool several = false;
  try {
    const auto leds = try_parse_whole_number(settings.num_leds);
    several = leds && parse_segments(settings.segments, *leds).size() > 1;
  } catch (const Error&) {
    // The run reports a bad cut itself; the first file's name is the single one then.
  }
  const std::string name = several ? naming.base_name + "_c1.bin" : naming.base_name + "_ws2.bin";
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(
      sys::to_path(naming.output_dir.empty() ? "." : naming.output_dir), ec);
  folder = std::filesystem::weakly_canonical(folder, ec);
  return sys::path_string((folder / sys::to_path(name)).lexically_normal());
}

// The batch's first pair of inputs that would write the same files, as a message; empty when
// there is none. Both runs would report success while the second overwrote the first.
std::string output_clash(const std::vector<std::string>& files, const Settings& settings) {
  std::map<std::string, const std::string*> seen;
  for (const std::string& file : files) {
    if (file.empty()) continue;
    const std::string output = first_output(file, settings);
    const auto [it, added] = seen.emplace(output, &file);
    if (!added) {
      return fmt::format(
          "файлы «{}» и «{}» записали бы один и тот же файл «{}»; переименуйте один "
          "из них или конвертируйте их по очереди",
          *it->second, file, output);
    }
  }
  return {};
}

}  // namespace

int cli_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
             bool err_is_terminal) {
  CLI::App app{
      "fseq2ws2-cli: конвертер анимаций xLights FSEQ в файлы WS2 для контроллеров "
      "ESP32-S3 / ESP8266"};
  app.set_help_flag("-h,--help", "Показать эту справку и выйти");
  Settings settings;
  std::vector<std::string> files;
  bool no_auto_zero = false;
  app.add_option("--leds", settings.num_leds, "Количество светодиодов, от 1 до 3072")
      ->default_str("629");
  app.add_option("--frames", settings.frame_count_override, "Кадры (0 = все из файла)")
      ->default_str("0");
  std::vector<std::string> orders(color_orders.begin(), color_orders.end());
  app.add_option("--order", settings.color_order, "Цветовая схема каналов FSEQ")
      ->check(CLI::IsMember(orders))
      ->default_str("RGB");
  app.add_option("--segments", settings.segments,
                 "Распределение по контроллерам, например 560,1000,320");
  app.add_option("--layout", settings.xml_path, "Файл xlights_rgbeffects.xml для защиты");
  app.add_flag("--no-auto-zero", no_auto_zero, "Не обнулять неактивные пиксели");
  std::string controller;
  app.add_option("--controller", controller,
                 "Только модели этого контроллера из xlights_networks.xml (вместе с --layout)");
  bool no_wiring = false;
  app.add_flag("--no-wiring", no_wiring,
               "Не применять настройки портов из раскладки (пустые пиксели, группы, обратный "
               "порядок, зигзаг, яркость, гамма)");
  bool list_models = false;
  app.add_flag("--models", list_models,
               "Показать размещение моделей из --layout и выйти, ничего не конвертируя");
  InfoOptions info;
  add_info_options(app, info);
  app.add_option("files", files, "Файлы .fseq")->type_name("FILE.fseq");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    out << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "Ошибка в параметрах: " << usage_error_text(e) << "\n"
        << "Справка: fseq2ws2-cli --help\n";
    return 2;
  }
  if (const std::string problem = info_usage_problem(info, list_models); !problem.empty()) {
    err << "Ошибка в параметрах: " << problem << "\nСправка: fseq2ws2-cli --help\n";
    return 2;
  }
  if (info.info) return print_ws2_info(info, files, out, err);
  if ((list_models || !controller.empty()) && settings.xml_path.empty()) {
    err << "Ошибка в параметрах: " << (list_models ? "--models" : "--controller")
        << " нужен файл раскладки --layout\n"
        << "Справка: fseq2ws2-cli --help\n";
    return 2;
  }
  if (list_models || !controller.empty()) {
    // Read up front: a listing is all the user asked for, and a mistyped controller is better
    // told before any file is converted than found in each run's log.
    Placement placement;
    try {
      placement = place_models(read_layout_file(settings.xml_path));
    } catch (const std::exception& e) {
      err << e.what() << "\n";
      return list_models ? 1 : 2;
    }
    if (!controller.empty() && !placement.keep_controller(controller)) {
      err << "Ошибка в параметрах: " << placement_failure(placement, controller) << "\n";
      if (placement.networks) {
        err << "Контроллеры в xlights_networks.xml:";
        for (const NetworkController& c : placement.networks->controllers)
          err << " «" << c.name << "»";
        err << "\n";
      }
      return 2;
    }
    if (list_models) {
      const Strip strip = lay_strip(placement, !no_wiring);
      std::vector<std::string> summary = placement_summary(placement, controller);
      // No show is read, so no channel count bounds the models here.
      const std::int64_t leds = try_parse_whole_number(settings.num_leds).value_or(0);
      for (std::string& line : strip_summary(placement, strip, leds, UINT64_MAX, !no_wiring))
        summary.push_back(std::move(line));
      if (info.json) {
        out << models_json(placement, strip, summary);
      } else {
        out << placement_listing(placement, strip);
        for (const std::string& line : summary) out << line << "\n";
      }
      return out.flush() ? 0 : 1;
    }
  }
  const XlightsLayoutStage stage(controller, !no_wiring);
  settings.auto_zero = !no_auto_zero;
  // With no file named, the run itself asks for one, as the window does.
  if (files.empty()) files.emplace_back();

  if (const std::string clash = output_clash(files, settings); !clash.empty()) {
    err << "Ошибка в параметрах: " << clash << "\n";
    return 2;
  }

  int status = 0;
  for (const auto& file : files) {
    Settings s = settings;
    s.fseq_path = file;
    ConsoleHost host(s, out, err, err_is_terminal);
    if (!convert(host, &stage, err).succeeded()) status = 1;
  }
  // A reader that went away early (`| head -1`) does not stop the run; the files are written,
  // but a log that was lost is not a success.
  if (!out.flush()) {
    err << "Не удалось вывести журнал: стандартный вывод закрыт или недоступен\n";
    status = 1;
  }
  return status;
}

}  // namespace fseq2ws2
