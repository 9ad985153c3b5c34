/*
 * Checks the typed measuring options, reads finished WS2 files and reports their figures as lines
 * or as JSON, and renders a model placement as JSON. Option strings stay as typed until
 * read_measure_values turns them into numbers; print_ws2_info then runs inspect on each file and
 * gathers the results as FileReport values. inspect turns exceptions into text fields, so one
 * unreadable file costs its own figures and the exit status, not the other reports. Text goes out
 * file by file, while the JSON document is written once after the loop.
 */
#include "ws2_info.h"

#include <fmt/format.h>

#include <charconv>
#include <exception>
#include <optional>
#include <ostream>

#include "fseq2ws2/base/system.h"
#include "fseq2ws2/base/whole_number.h"
#include "fseq2ws2/formats/ws2_power.h"
#include "fseq2ws2/formats/ws2_preview.h"
#include "fseq2ws2/formats/ws2_reader.h"
#include "fseq2ws2/layout/layout_summary.h"
#include "json_writer.h"

namespace fseq2ws2 {

namespace {

// The frame time a WS2 file is measured at when none is given: xLights' usual 25 ms.
constexpr std::int64_t default_step_ms = 25;
// Upper bounds for typed values, the bounds themselves allowed. This one also lets the step fit
// the 32-bit casts below and keeps frames times step within 64 bits: 2^32 frames at 60 000 ms come
// to about 2.6e14.
constexpr std::int64_t longest_step_ms = 60'000;
constexpr double most_ma_per_channel = 1000;
constexpr double most_amperes = 100'000;

// Gives nothing unless the whole trimmed text is one number. from_chars ignores the locale, and
// comparing its end pointer with the end of the text refuses leftovers: "1,5" gives 1.5, while
// "20mA" and "1.000,5" (read as "1.000.5") give nothing. "inf" and "nan" do parse, so callers must
// check the range.
std::optional<double> parse_real(std::string_view text) {
  std::string s(trim(text));
  // A decimal comma, as a Russian keyboard types it, reads as the point.
  for (char& c : s)
    if (c == ',') c = '.';
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string count_text(std::uint64_t n, std::string_view one, std::string_view few,
                       std::string_view many) {
  return fmt::format("{} {}", n, plural_form(static_cast<std::int64_t>(n), one, few, many));
}

// What the files of one run are measured with. step_given records whether the step was typed, so
// that both outputs can tell a chosen step from the assumed one.
struct Measure {
  std::int64_t step_ms = default_step_ms;
  bool step_given = false;
  double ma_per_channel = default_ma_per_channel;
};

// What one file gave: its figures, or why not.
struct FileReport {
  std::string path;
  std::string error;  // empty when the file is sound
  std::uint32_t leds = 0, frames = 0;
  int colours = 0;
  PowerFigures power;
  std::string preview;        // the picture written
  std::string preview_error;  // why none was
};

// Failures end up in the report instead of leaving as exceptions: what stops the reading goes to
// error, what stops only the picture goes to preview_error.
FileReport inspect(const std::string& path, const Measure& m, bool preview) {
  FileReport r;
  r.path = path;
  try {
    const Ws2Reader reader(path);
    // The view is used only while reader is alive; the report keeps numbers and strings of its
    // own, so it can outlive both.
    const Ws2View& v = reader.view();
    r.leds = v.led_count;
    r.frames = v.frame_count;
    r.colours = used_colours(v.indices).count;
    r.power = show_power(v.palette, v.led_count, v.indices, m.ma_per_channel);
    if (preview) {
      // The inner try keeps a failed picture, say in a folder without write permission, from
      // discarding the figures already measured.
      try {
        const std::string png = preview_path(path);
        write_preview(v, png, {.step_ms = static_cast<std::uint32_t>(m.step_ms)});
        // Set only after the write has returned, because the callers take an empty preview as "no
        // picture written".
        r.preview = png;
      } catch (const std::exception& e) {
        r.preview_error = e.what();
      }
    }
  } catch (const std::exception& e) {
    // Figures filled in before the throw stay in the report, so error has to be tested before they
    // are used.
    r.error = e.what();
  }
  return r;
}

// Expects a report whose error is empty; print_ws2_info calls it for no other.
void print_text(const FileReport& r, const Measure& m, std::ostream& out) {
  const std::string name = sys::path_string(sys::to_path(r.path).filename());
  out << fmt::format("📄 {}: {}, {}, {} из 256\n", name,
                     count_text(r.leds, "светодиод", "светодиода", "светодиодов"),
                     count_text(r.frames, "кадр", "кадра", "кадров"),
                     count_text(static_cast<std::uint64_t>(r.colours), "цвет", "цвета", "цветов"));
  const std::string step_note =
      m.step_given ? std::string()
                   : " (по умолчанию: в файле WS2 шага кадра нет, другой задаётся --step-ms)";
  // The length is derived, not read: 1200 frames at 25 ms give 30 000 ms.
  out << fmt::format("⏱️ Длительность: {} при шаге {} мс{}\n",
                     show_time_text(std::uint64_t{r.frames} * m.step_ms), m.step_ms, step_note);
  out << power_line(r.power, static_cast<std::uint32_t>(m.step_ms), m.ma_per_channel) << "\n";
  if (!r.preview.empty()) out << fmt::format("🖼️ Превью: {}\n", r.preview);
}

// The settings come first, then one object per file in the order of the command line, failed files
// included, so a script can match results to its arguments.
std::string print_json(const std::vector<FileReport>& reports, const Measure& m, bool preview) {
  JsonWriter j;
  j.begin_object();
  j.key("step_ms").value(m.step_ms).key("step_ms_given").value(m.step_given);
  j.key("ma_per_channel").value(m.ma_per_channel);
  j.key("files").begin_array();
  for (const FileReport& r : reports) {
    j.begin_object().key("file").value(r.path).key("ok").value(r.error.empty());
    // A failed file ends after "error": its figures would be zeros or half filled, and leaving the
    // keys out keeps them from being read as measurements.
    if (!r.error.empty()) {
      j.key("error").value(r.error).end_object();
      continue;
    }
    j.key("leds").value(r.leds).key("frames").value(r.frames);
    j.key("colours_used").value(r.colours);
    j.key("duration_ms").value(std::uint64_t{r.frames} * m.step_ms);
    // Without frames there is no peak or average; null tells that apart from a show that really
    // draws 0 mA.
    if (r.power.frames == 0) {
      j.key("peak_ma").null().key("peak_frame").null().key("peak_time_ms").null();
      j.key("average_ma").null();
    } else {
      j.key("peak_ma").value(r.power.peak_ma).key("peak_frame").value(r.power.peak_frame);
      // The time at which the peak frame begins: frame 40 at 25 ms gives 1000.
      j.key("peak_time_ms").value(r.power.peak_frame * m.step_ms);
      j.key("average_ma").value(r.power.average_ma);
    }
    // The key appears only when a picture was asked for, so null here means a failed write and
    // comes with its reason.
    if (preview) {
      if (r.preview.empty()) {
        j.key("preview").null().key("preview_error").value(r.preview_error);
      } else {
        j.key("preview").value(r.preview);
      }
    }
    j.end_object();
  }
  j.end_array().end_object();
  return j.text();
}

}  // namespace

// CLI11 keeps references to the fields and fills them during parsing, so options must outlive the
// parse. The numbers are bound as strings, which leaves the decimal comma and the Russian error
// messages to read_measure_values.
void add_info_options(CLI::App& app, InfoOptions& options) {
  app.add_flag("--info", options.info,
               "Проверить готовые файлы WS2 (указываются вместо .fseq) и показать светодиоды, "
               "кадры, цвета, длительность и ток, ничего не конвертируя");
  app.add_option("--step-ms", options.step_ms,
                 "Шаг кадра, мс: для --info — длительность и шкала времени, при конвертации — "
                 "пересчёт анимации на этот шаг")
      ->default_str("25");
  app.add_option("--ma-per-channel", options.ma_per_channel,
                 "Ток одного канала светодиода при 255, мА, для отчёта о токе")
      ->default_str("20");
  app.add_flag("--preview", options.preview,
               "Записать рядом с файлом WS2 картинку {имя}_preview.png: столбец на светодиод, "
               "строка на кадр (для --info и для сконвертированных файлов)");
  app.add_option("--max-current", options.max_current,
                 "Предел пикового тока, А: палитра приглушается так, чтобы ни один кадр не "
                 "потреблял больше (чёрный остаётся чёрным)");
  app.add_flag("--json", options.json, "Вывести один документ JSON (с --models или --info)");
}

// Returns the first conflict found. Because --info with --models is refused at the top, the later
// tests can rely on at most one of the two being set.
std::string info_usage_problem(const InfoOptions& options, bool list_models) {
  if (options.info && list_models) return "--info нельзя указывать вместе с --models";
  // It changes what a conversion writes; a check or a listing writes nothing.
  if (!options.max_current.empty() && (options.info || list_models))
    return fmt::format("--max-current нельзя указывать вместе с {}",
                       options.info ? "--info" : "--models");
  // With --info the picture, the step and JSON all have a use, so these limits concern only
  // listings and conversions.
  if (!options.info) {
    // A listing converts nothing, so there is nothing to draw.
    if (options.preview && list_models) return "--preview нельзя указывать вместе с --models";
    if (!options.step_ms.empty() && list_models)
      return "--step-ms нельзя указывать вместе с --models";
    // What remains without a listing is a conversion, and that has no JSON output.
    if (options.json && !list_models) return "--json действует вместе с --models или --info";
  }
  return {};
}

// An empty string leaves the default in values. The fields are written one after another, so after
// false some may already hold new numbers and values should be dropped.
bool read_measure_values(const InfoOptions& options, MeasureValues& values, std::ostream& err) {
  if (!options.step_ms.empty()) {
    const auto step = try_parse_whole_number(options.step_ms);
    // Zero must be refused here, since a step_ms of 0 in MeasureValues stands for "not given".
    if (!step || *step < 1 || *step > longest_step_ms) {
      err << fmt::format(
          "Ошибка в параметрах: у --step-ms недопустимое значение «{}»: нужно целое число "
          "миллисекунд от 1 до {}\n",
          options.step_ms, longest_step_ms);
      return false;
    }
    values.step_ms = *step;
  }
  if (!options.ma_per_channel.empty()) {
    const auto ma = parse_real(options.ma_per_channel);
    // Written as !(x > 0) because every comparison with NaN is false: a typed "nan" fails this
    // test, where x <= 0 would let it through. "inf" falls to the upper bound.
    if (!ma || !(*ma > 0) || *ma > most_ma_per_channel) {
      err << fmt::format(
          "Ошибка в параметрах: у --ma-per-channel недопустимое значение «{}»: нужно число "
          "миллиампер больше 0 и не больше {}\n",
          options.ma_per_channel, most_ma_per_channel);
      return false;
    }
    values.ma_per_channel = *ma;
  }
  if (!options.max_current.empty()) {
    const auto amperes = parse_real(options.max_current);
    if (!amperes || !(*amperes > 0) || *amperes > most_amperes) {
      err << fmt::format(
          "Ошибка в параметрах: у --max-current недопустимое значение «{}»: нужно число ампер "
          "больше 0 и не больше {}\n",
          options.max_current, most_amperes);
      return false;
    }
    // Typed in amperes, kept in milliamperes: "2,5" becomes 2500.
    values.max_current_ma = *amperes * 1000;
  }
  return true;
}

int print_ws2_info(const InfoOptions& options, const std::vector<std::string>& files,
                   std::ostream& out, std::ostream& err) {
  MeasureValues values;
  // Values and the file list are checked before the first file is opened, so status 2 means that
  // nothing was read or written.
  if (!read_measure_values(options, values, err)) return 2;
  Measure m;
  if (values.step_ms != 0) m.step_ms = values.step_ms, m.step_given = true;
  m.ma_per_channel = values.ma_per_channel;
  if (files.empty()) {
    err << "Ошибка в параметрах: --info: укажите файлы WS2\nСправка: fseq2ws2-cli --help\n";
    return 2;
  }

  int status = 0;
  bool shown = false;
  std::vector<FileReport> reports;
  for (const std::string& file : files) {
    FileReport r = inspect(file, m, options.preview);
    // Either kind of failure sets status 1 and the loop goes on; nothing sets it back to 0 later.
    if (!r.error.empty()) {
      err << "Ошибка: " << r.error << "\n";
      status = 1;
    } else if (options.preview && r.preview.empty()) {
      err << fmt::format("Ошибка: «{}»: {}\n", file, r.preview_error);
      status = 1;
    }
    // A file whose picture alone failed still gets its lines. In JSON mode out stays untouched
    // here, so that it carries a single document.
    if (!options.json && r.error.empty()) {
      // The blank line separates reports, so it is tied to one having been shown, not to the loop
      // index: a failed first file leaves no gap at the top.
      if (shown) out << "\n";
      print_text(r, m, out);
      shown = true;
    }
    reports.push_back(std::move(r));
  }
  if (options.json) out << print_json(reports, m, options.preview);
  // Output is buffered, so a closed pipe or a full disk may show only at the flush; without this
  // test the run could report success for lost output.
  if (!out.flush()) {
    err << "Не удалось вывести сведения: стандартный вывод закрыт или недоступен\n";
    status = 1;
  }
  return status;
}

// Walks the placement, not the strip, so models that got no LEDs are listed too.
std::string models_json(const Placement& placement, const Strip& strip,
                        const std::vector<std::string>& summary) {
  // Strip entries refer to placement models by index. This table turns that round for lookup in
  // the loop below; s.model must be a valid index into placement.models, as it is not checked.
  std::vector<const StripModel*> on_strip(placement.models.size(), nullptr);
  for (const StripModel& s : strip.models) on_strip[s.model] = &s;
  JsonWriter j;
  j.begin_object().key("models").begin_array();
  for (std::size_t i = 0; i < placement.models.size(); ++i) {
    const PlacedModel& m = placement.models[i];
    j.begin_object().key("name").value(m.name).key("type").value(m.type);
    j.key("placed").value(m.placed());
    if (!m.placed()) j.key("skipped").value(m.skipped);
    j.key("channels").begin_array();
    for (const ModelRecord& r : m.intervals)
      j.begin_array().value(r.start_channel).value(r.end_channel).end_array();
    j.end_array();
    j.key("nodes").value(m.nodes).key("channels_per_node").value(m.channels_per_node);
    j.key("rgb_pixels").value(m.rgb_pixels);
    if (!m.rgb_pixels) j.key("kind").value(m.kind);
    j.key("controller").value(m.controller);
    j.key("node_order").value(m.node_order.empty() ? std::string_view("RGB") : m.node_order);
    j.key("strip_leds");
    // Both ends are inclusive: first LED 10 with 50 LEDs gives [10, 59]. A count of 0 would put
    // the end before the start, so it is written as null.
    if (const StripModel* s = on_strip[i]; s != nullptr && s->led_count > 0) {
      j.begin_array().value(s->first_led).value(s->first_led + s->led_count - 1).end_array();
    } else {
      j.null();
    }
    const Wiring& w = m.wiring;
    j.key("port").begin_object();
    j.key("null_nodes").value(w.null_nodes).key("end_null_nodes").value(w.end_null_nodes);
    j.key("group_count").value(w.group_count).key("reverse").value(w.reverse);
    j.key("zig_zag").value(w.zig_zag).key("brightness").value(w.brightness);
    j.key("gamma").value(w.gamma).key("color_order").value(w.color_order);
    j.end_object().end_object();
  }
  j.end_array();
  j.key("controllers").begin_array();
  // Without a networks file the array is still written, empty, so the key can be relied on; a
  // problem with that file follows under its own key.
  if (placement.networks) {
    for (const NetworkController& c : placement.networks->controllers) {
      j.begin_object().key("name").value(c.name).key("start_channel").value(c.start_channel);
      j.key("channels").value(c.channel_count).key("player_only").value(c.player_only);
      j.end_object();
    }
  }
  j.end_array();
  if (!placement.networks_problem.empty())
    j.key("networks_problem").value(placement.networks_problem);
  j.key("summary").begin_array();
  for (const std::string& line : summary) j.value(line);
  j.end_array().end_object();
  return j.text();
}

}  // namespace fseq2ws2
