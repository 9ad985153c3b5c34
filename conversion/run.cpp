#include "fseq2ws2/conversion/run.h"

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <ostream>
#include <system_error>

#include "fseq2ws2/base/color_order.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/files.h"
#include "fseq2ws2/base/mapped_file.h"
#include "fseq2ws2/base/memory_budget.h"
#include "fseq2ws2/base/system.h"
#include "fseq2ws2/base/whole_number.h"
#include "fseq2ws2/conversion/host_guard.h"
#include "fseq2ws2/conversion/output_naming.h"
#include "fseq2ws2/conversion/run_request.h"
#include "fseq2ws2/conversion/segments.h"
#include "fseq2ws2/formats/frame_source.h"
#include "fseq2ws2/formats/fseq_reader.h"
#include "fseq2ws2/formats/russian_plural.h"
#include "fseq2ws2/formats/ws2_encoder.h"
#include "output_stage.h"
#include "strip_frames.h"

namespace fseq2ws2 {

namespace {

constexpr std::int64_t max_leds = 3072;
constexpr const char* no_layout_line =
    "XMLLoader: Не указан — используется линейный режим (риск 'зацепления' линий!)";
constexpr const char* sync_lines[] = {
    "\nℹ️ Синхронизация контроллеров:",
    "   • Контроллер 1 (c1.bin) — мастер: стартует по таймеру",
    "   • Контроллеры 2+ (c2.bin, c3.bin...) — слейвы: ждут сигнал на пине 17",
    "   • Подключите синхро-провод: мастер (пин 4) → слейвы (пин 17)",
};
// One line, as the user reads it (the formatter counts bytes, not letters).
// clang-format off
constexpr const char* made_up_frames_line = "⚠️ В заголовке FSEQ указано {} кадров, а в файле есть только {}: остальные кадры будут чёрными";
// clang-format on
// What the palette stage needs beyond the frames: the quantiser's histogram and lookup tables,
// and the output stage's two buffers of indices.
constexpr std::uint64_t palette_working_set = 136ull << 20;

// What the player must be set to: the file's step time and the frame rate it makes.
std::string frame_step_line(std::uint32_t step_ms) {
  if (step_ms == 0) return "ℹ️ Шаг кадра: в файле не указан";
  if (1000 % step_ms == 0) {
    const std::uint32_t rate = 1000 / step_ms;
    return fmt::format("ℹ️ Шаг кадра: {} мс ({} {}/с)", step_ms, rate,
                       russian_plural(rate, "кадр", "кадра", "кадров"));
  }
  // Tenths, rounded half up, in integers so that no binary fraction tips a rounding. A fraction
  // takes the noun's genitive singular in Russian: "30,3 кадра".
  const std::uint32_t tenths = (20000 / step_ms + 1) / 2;
  return fmt::format("ℹ️ Шаг кадра: {} мс ({},{} кадра/с)", step_ms,
                     tenths / 10, tenths % 10);
}

std::uint64_t mebibytes(std::uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

// Refuses, before anything is allocated, a run that needs more memory than the machine can give:
// what the walks over the frames hold at once, and the palette stage.
void check_memory(std::uint64_t working_bytes, std::uint64_t frame_channels) {
  const std::uint64_t need = working_bytes + palette_working_set;
  if (const std::uint64_t available = available_memory_bytes(); need > available) {
    throw Error(
        fmt::format("Недостаточно памяти: для кадра из {} каналов нужно около {} МБ, а "
                    "доступно около {} МБ",
                    frame_channels, mebibytes(need), mebibytes(available)));
  }
}

// Refuses a run whose files cannot fit on the disk they go to: frames the file lacks are made
// up black, so a header may announce billions of them.
void check_disk(const std::string& output_dir, std::int64_t frames, std::int64_t num_leds) {
  std::error_code ec;
  const auto space = std::filesystem::space(
      output_dir.empty() ? std::filesystem::path(".") : sys::to_path(output_dir), ec);
  if (ec) return;  // the writes will tell
  std::uint64_t need = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(frames),
                             static_cast<std::uint64_t>(num_leds), &need) ||
      need + ws2_header_size < need) {
    need = std::numeric_limits<std::uint64_t>::max();
  } else {
    need += ws2_header_size;
  }
  if (need > space.available) {
    throw Error(fmt::format(
        "Недостаточно места на диске: для {} кадров × {} диодов нужно около {} МБ, а свободно "
        "около {} МБ. Укажите меньше кадров или разделите анимацию на части.",
        frames, num_leds, mebibytes(need), space.available >> 20));
  }
}

class Run {
 public:
  Run(Host& host, std::optional<RunRequest> request, const LayoutStage* layout,
      std::ostream& trace_out)
      : host_(host), request_(std::move(request)), layout_(layout), trace_out_(trace_out) {}

  RunOutcome execute() {
    try {
      try {
        steps();
      } catch (const Error& e) {
        fail(e.what(), e.trace());
      } catch (const std::bad_alloc&) {
        fail("Недостаточно памяти для конвертации: файл или кадры слишком велики", current_trace());
      } catch (const std::exception& e) {
        fail(e.what(), current_trace());
      }
      host_.set_progress_value(0);
    } catch (const HostAbandoned&) {
      outcome_.abandoned = true;  // the window is gone: nothing more to show or to write
    }
    return std::move(outcome_);
  }

 private:
  void fail(const std::string& message, const std::string& trace) {
    outcome_.failure = message;
    host_.log_msg("\n❌ ОШИБКА: " + message);
    trace_out_ << "Ошибка конвертации: " << message << "\nСтек вызовов:\n" << trace << std::flush;
    host_.show_error("Ошибка конвертации", message);
  }

  void steps() {
    const RunRequest r = request_ ? std::move(*request_) : read_request(host_.read_settings());
    if (!check_request(r)) return;
    if (!open_show(r)) return;
    settle(r);
    run_layout(r);
    extract(r);
    output(r);
  }

  // 1. The request and the checks before the file is read.
  bool check_request(const RunRequest& r) {
    const std::int64_t num_leds = r.num_leds.get();
    if (r.fseq.empty()) return early_stop("Выберите файл .fseq!");
    if (num_leds < 1 || num_leds > max_leds)
      return early_stop("Количество диодов должно быть от 1 до 3072");
    num_leds_ = num_leds;
    std::error_code ec;
    layout_runs_ =
        !r.layout.empty() && layout_ && std::filesystem::exists(sys::to_path(r.layout), ec);
    return true;
  }

  // 2. The file's bytes, its magic.
  bool open_show(const RunRequest& r) {
    host_.clear_log();
    host_.log_msg(fmt::format("📥 Чтение {}...", sys::path_string(sys::to_path(r.fseq).filename())));
    input_.emplace(r.fseq);
    if (!has_fseq_magic(input_->bytes())) {
      return early_stop("Файл не является валидным FSEQ (нет сигнатуры 'PSEQ')");
    }
    return true;
  }

  // 3. The frame count, settled from the header and the typed override before any frame is read,
  // and the frame source over the file for that many frames.
  void settle(const RunRequest& r) {
    const std::int64_t in_file = read_fseq_header(input_->bytes()).frame_count_file;
    frame_count_ = in_file;
    std::int64_t wanted = 0;
    const bool automatic = !r.frame_limit;
    if (!automatic) {
      wanted = r.frame_limit->get();
      frame_count_ = std::min(wanted, in_file);
    }
    source_.emplace(input_->bytes(),
                    static_cast<std::uint64_t>(std::max<std::int64_t>(frame_count_, 0)));
    // Its lines come after the source is opened, where a file that cannot be read leaves them
    // out.
    const std::uint64_t frames_held = source_->frames_held();
    if (automatic) {
      host_.log_msg(fmt::format(
          "ℹ️ Автоматически: {} кадров из заголовка FSEQ",
          frame_count_));
    } else {
      if (wanted > in_file) {
        host_.show_warning("Предупреждение",
                           fmt::format("Указано {} кадров, но в файле только {}. Будет "
                                       "использовано {}.",
                                       typed_number(r.frame_text, wanted), in_file, in_file));
      }
      host_.log_msg(
          fmt::format("ℹ️ Вручную указано: {} кадров", frame_count_));
    }
    step_ms_ = source_->header().step_time;
    host_.log_msg(frame_step_line(step_ms_));
    if (frame_count_ > static_cast<std::int64_t>(frames_held)) {
      host_.log_msg(fmt::format(made_up_frames_line, in_file, frames_held));
    }
    source_frames_ = frame_count_;
    if (r.step_ms != 0) resample(r.step_ms);
  }

  // Output frame k is the source frame current at k x step ms: as many frames as cover the show.
  void resample(std::uint32_t step_ms) {
    const std::uint32_t file_step = source_->header().step_time;
    if (file_step == 0) {
      throw Error(fmt::format(
          "Шаг кадра в файле не указан: пересчитать анимацию на {} мс за кадр нельзя", step_ms));
    }
    const std::uint64_t from = static_cast<std::uint64_t>(std::max<std::int64_t>(frame_count_, 0));
    const std::uint64_t to = (from * file_step + step_ms - 1) / step_ms;
    if (to > std::numeric_limits<std::uint32_t>::max()) {
      throw Error(fmt::format("При шаге {} мс получится {} кадров — больше, чем вмещает файл WS2",
                              step_ms, to));
    }
    host_.log_msg(fmt::format(
        "⏱️ Шаг кадра пересчитан: {} → {} мс, {} {} → {} {}", file_step,
        step_ms, from, russian_plural(from, "кадр", "кадра", "кадров"), to,
        russian_plural(to, "кадр", "кадра", "кадров")));
    frame_map_ = FrameMap{step_ms, file_step};
    step_ms_ = step_ms;
    frame_count_ = static_cast<std::int64_t>(to);
  }

  // 4. The layout stage, when a layout file is named and exists.
  void run_layout(const RunRequest& r) {
    order_ = r.color_order.get();
    if (!layout_runs_) {
      host_.log_msg(no_layout_line);
      // A layout was asked for: protection is off because the file is missing, not by choice.
      if (!r.layout.empty() && layout_) {
        host_.log_msg(
            fmt::format("⚠️ Файл раскладки «{}» не найден", r.layout));
      }
      return;
    }
    const FseqHeader& header = source_->header();
    LayoutInput in{r.layout,  {},     header.data_offset, header.channel_count, source_frames_,
                   num_leds_, order_, r.auto_zero};
    // The dead-zone check reads the first frames only: where the file does not hold them as
    // they are read, just those are read from the source.
    Bytes first_frames;
    std::exception_ptr read_failure;
    if (source_->in_place()) {
      in.data = input_->bytes();
    } else {
      in.data_up_to = [&](std::uint64_t end) -> ByteView {
        const std::uint64_t frame = header.channel_count;
        const std::uint64_t count = std::min<std::uint64_t>(
            source_->frames(), end <= header.data_offset || frame == 0
                                   ? 0
                                   : (end - header.data_offset + frame - 1) / frame);
        try {
          // The header's bytes as far as the file has them: the check reads only the frames.
          const ByteView file = input_->bytes();
          first_frames.assign(
              file.begin(), file.begin() + std::min<std::size_t>(header.data_offset, file.size()));
          first_frames.resize(static_cast<std::size_t>(header.data_offset + count * frame));
          source_->read(0, count, first_frames.data() + header.data_offset,
                        static_cast<std::size_t>(frame));
        } catch (const Error&) {
          // Reported once the stage is done, as a failure of the run, not of the layout.
          read_failure = std::current_exception();
          return {};
        }
        return first_frames;
      };
    }
    layout_outcome_ = layout_->run(in, host_);
    if (read_failure) std::rethrow_exception(read_failure);
    host_.check();
  }

  // 5. Extraction: the strip's frames, read by the later stages part by part, with the window
  // refreshed at the same frames as ever.
  void extract(const RunRequest& r) {
    host_.log_msg(fmt::format("🎬 Извлечение {} кадров...", frame_count_));
    host_.set_progress_value(0);
    host_.set_progress_maximum(frame_count_);
    const bool smart = layout_outcome_.smart_frame && r.auto_zero;
    const std::int64_t frames = std::max<std::int64_t>(frame_count_, 0);
    strip_.emplace(*source_, static_cast<std::size_t>(frames), static_cast<std::size_t>(num_leds_),
                   order_, smart ? layout_outcome_.smart_frame : FrameRule{}, frame_map_);
    if (!strip_->whole()) check_memory(strip_->working_bytes(), source_->header().channel_count);
    check_disk(output_naming(r.fseq).output_dir, frames, num_leds_);
    const std::int64_t step = std::max<std::int64_t>(frame_count_ / 20, 1);
    for (std::int64_t f = 0; f < frames;) {
      const std::int64_t refresh_at = (f + step - 1) / step * step;
      const std::int64_t end = std::min(refresh_at + 1, frames);
      f = end;
      if ((end - 1) % step == 0) {
        host_.set_progress_value(end - 1);
        host_.refresh();
      }
    }
    host_.set_progress_value(frame_count_);
    host_.log_msg(fmt::format("✅ Извлечено {} кадров (режим: {})", frames,
                              smart ? "умный (с защитой)" : "линейный"));
  }

  // 6. Segments, one output stage each, then 7.
  void output(const RunRequest& r) {
    const std::vector<Segment>& segments = r.segments.get();
    const bool is_multi_controller = segments.size() > 1;
    if (is_multi_controller) {
      host_.log_msg(fmt::format("🔗 Режим распределения: {} контроллеров", segments.size()));
    } else {
      host_.log_msg("💾 Режим одного контроллера");
    }
    const OutputNaming naming = output_naming(r.fseq);
    check_outputs(r.outputs(), run_inputs(r.fseq, layout_runs_ ? r.layout : ""));
    PixelRows strip;
    if (const PixelRows* whole = strip_->whole()) {
      strip = *whole;
    } else {
      strip.rows = strip_->parts().rows;
      strip.row_pixels = strip_->parts().row_pixels;
    }
    const PixelParts* parts = strip_->whole() ? nullptr : &strip_->parts();
    const ReportOptions report{step_ms_, r.ma_per_channel, r.preview, r.max_current_ma};
    std::vector<WrittenFile>& output_files = outcome_.files;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      output_files.push_back(run_output_stage(host_, static_cast<int>(i + 1), segments[i],
                                              is_multi_controller, strip, naming, parts, report));
    }

    // 7. The totals, the notes for several controllers, the guidance and the closing box.
    std::int64_t total_size = 0;
    for (auto& file : output_files) {
      std::error_code ec;
      file.size = std::filesystem::file_size(sys::to_path(file.path), ec);
      if (ec) {
        throw Error(fmt::format("Не удалось узнать размер файла «{}»: {}", file.path,
                                describe_errno(ec.value())));
      }
      total_size += static_cast<std::int64_t>(file.size);
    }
    const std::string total = group_digits(total_size);
    host_.log_msg(fmt::format("\n🎉 Готово! Создано {} файлов, общий размер: {} байт",
                              output_files.size(), total));
    if (is_multi_controller) {
      for (const char* line : sync_lines) host_.log_msg(line);
    }
    if (!layout_outcome_.dead_zone_warnings.empty() && layout_) {
      layout_->log_guidance(host_);
    }
    host_.show_info("Успех", fmt::format("Конвертация завершена!\n\nФайлов создано: {}\nОбщий "
                                         "размер: {} байт\nПапка: {}",
                                         output_files.size(), total, naming.output_dir));
    outcome_.completed = true;
  }

  // The checks before the file is read: a box and no log line.
  bool early_stop(const char* text) {
    outcome_.failure = text;
    host_.show_error("Ошибка", text);
    return false;
  }

  HostGuard host_;
  std::optional<RunRequest> request_;  // none: read from the host as the run starts
  RunOutcome outcome_;
  const LayoutStage* layout_;
  std::ostream& trace_out_;
  // What the stages hand on, in the order they are made; the source reads the input's bytes.
  std::int64_t num_leds_ = 0;
  bool layout_runs_ = false;  // a layout file is named and something exists at it
  std::optional<MappedFile> input_;
  std::optional<FrameSource> source_;
  std::int64_t frame_count_ = 0;    // of the output, once resampled
  std::int64_t source_frames_ = 0;  // of the file, as settled
  std::uint32_t step_ms_ = 0;       // the output's frame time; 0: not known
  FrameMap frame_map_;
  ColorOrder order_;
  LayoutOutcome layout_outcome_;
  std::optional<StripFrames> strip_;
};

}  // namespace

RunOutcome convert(Host& host, const LayoutStage* layout, std::ostream& trace_out) {
  return Run(host, std::nullopt, layout, trace_out).execute();
}

RunOutcome convert(Host& host, RunRequest request, const LayoutStage* layout,
                   std::ostream& trace_out) {
  return Run(host, std::move(request), layout, trace_out).execute();
}

}  // namespace fseq2ws2
