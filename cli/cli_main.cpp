#include "cli_main.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <exception>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "console_host.h"
#include "fseq2ws2/base/color_order.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/files.h"
#include "fseq2ws2/base/system.h"
#include "fseq2ws2/base/whole_number.h"
#include "fseq2ws2/conversion/output_naming.h"
#include "fseq2ws2/conversion/run.h"
#include "fseq2ws2/conversion/run_request.h"
#include "fseq2ws2/conversion/segments.h"
#include "fseq2ws2/layout/layout_stage.h"
#include "fseq2ws2/layout/layout_summary.h"
#include "fseq2ws2/layout/placement.h"
#include "fseq2ws2/layout/placement_listing.h"
#include "fseq2ws2/layout/strip.h"
#include "usage_texts.h"
#include "ws2_info.h"

namespace fseq2ws2 {

namespace {

// A path with its folder made absolute and free of "..", as the batch's messages name it.
std::string shown_path(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = sys::to_path(path);
  std::filesystem::path folder =
      std::filesystem::absolute(p.parent_path().empty() ? "." : p.parent_path(), ec);
  folder = std::filesystem::weakly_canonical(folder, ec);
  return sys::path_string((folder / p.filename()).lexically_normal());
}

// The batch's first pair of runs that would get in each other's way, as a message; empty when
// there is none: two runs writing one file (both would report success while the second
// overwrote the first), or one run writing over a file another reads. A run writing over its
// own input is stopped by the run itself. Files are compared as the system compares them.
std::string batch_conflict(const std::vector<std::string>& files, const RunRequest& request) {
  struct Run {
    const std::string* fseq;
    std::vector<std::pair<std::string, sys::FileIdentity>> outputs, inputs;
  };
  std::vector<Run> runs;
  for (const std::string& file : files) {
    if (file.empty()) continue;
    Run run{&file, {}, {}};
    RunRequest one = request;
    one.fseq = typed_path(file);
    const std::string& fseq = one.fseq;
    for (const std::string& out : one.outputs()) run.outputs.emplace_back(out, sys::identify(out));
    // The layout is every run's input, and each run guards it against its own files.
    if (sys::FileIdentity id = sys::identify(fseq); id.exists) run.inputs.emplace_back(fseq, id);
    runs.push_back(std::move(run));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (std::size_t j = 0; j < runs.size(); ++j) {
      if (i == j) continue;
      for (const auto& [out, written] : runs[i].outputs) {
        if (j > i) {
          for (const auto& [other, other_id] : runs[j].outputs) {
            if (sys::same_file(written, other_id)) {
              return fmt::format(
                  "файлы «{}» и «{}» записали бы один и тот же файл «{}»; переименуйте один "
                  "из них или конвертируйте их по очереди",
                  *runs[i].fseq, *runs[j].fseq, shown_path(out));
            }
          }
        }
        for (const auto& [in, read] : runs[j].inputs) {
          if (sys::same_file(written, read)) {
            return fmt::format(
                "при конвертации «{}» файл «{}» был бы записан поверх входного файла «{}»; "
                "переименуйте или переместите один из них",
                *runs[i].fseq, shown_path(out), in);
          }
        }
      }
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
  app.footer(exit_status_text);
  Settings settings;
  std::vector<std::string> files;
  bool no_auto_zero = false;
  app.add_option("--leds", settings.num_leds, "Количество светодиодов, от 1 до 3072")
      ->capture_default_str();
  app.add_option("--frames", settings.frame_count_override, "Кадры (0 = все из файла)")
      ->capture_default_str();
  std::vector<std::string> orders(color_orders.begin(), color_orders.end());
  app.add_option("--order", settings.color_order, "Цветовая схема каналов FSEQ")
      ->check(CLI::IsMember(orders))
      ->capture_default_str();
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
  MeasureValues measure;
  if (!read_measure_values(info, measure, err)) return 2;
  settings.ma_per_channel = measure.ma_per_channel;
  settings.preview = info.preview;
  settings.max_current_ma = measure.max_current_ma;
  settings.step_ms = static_cast<std::uint32_t>(measure.step_ms);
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
      const Parsed<std::int64_t> typed = read_request(settings).num_leds;
      const std::int64_t leds = typed.ok() ? typed.get() : 0;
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

  const RunRequest request = read_request(settings);
  if (const std::string clash = batch_conflict(files, request); !clash.empty()) {
    err << "Ошибка в параметрах: " << clash << "\n";
    return 2;
  }

  int status = 0;
  for (const auto& file : files) {
    RunRequest one = request;
    one.fseq = typed_path(file);
    ConsoleHost host(out, err, err_is_terminal);
    if (!convert(host, std::move(one), &stage, err).succeeded()) status = 1;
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
