#include "run.h"

#include <fmt/format.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <ostream>
#include <system_error>

#include "color_order.h"
#include "error.h"
#include "files.h"
#include "fseq_decompress.h"
#include "fseq_reader.h"
#include "grb_frames.h"
#include "host_guard.h"
#include "mapped_file.h"
#include "memory_budget.h"
#include "output_stage.h"
#include "quantizer.h"
#include "segments.h"
#include "system.h"
#include "whole_number.h"
#include "worker_pool.h"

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
// What the palette stage needs beyond the frames: the quantiser's histogram and lookup tables.
constexpr std::uint64_t palette_working_set = 128ull << 20;
// The most a stream's frames are decoded ahead at once: for the dead-zone check's first frames
// and for the frames models past a frame's channels read from. Beyond it the show is decoded
// whole, as a file of such a layout always was.
constexpr std::uint64_t max_part_bytes = 64ull << 20;

// The digits the user typed, without sign or leading zeros, for a number too long for 64 bits.
std::string typed_number(std::string_view text, std::int64_t value) {
  if (value != std::numeric_limits<std::int64_t>::max()) return fmt::format("{}", value);
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  return std::string(text);
}

std::uint64_t mebibytes(std::uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

// Refuses, before anything is allocated, a run that needs more memory than the machine can give.
void check_memory(std::int64_t frames, std::int64_t num_leds) {
  const std::uint64_t f = static_cast<std::uint64_t>(frames);
  const std::uint64_t per_frame = static_cast<std::uint64_t>(num_leds) * 3;
  std::uint64_t grb = 0;
  std::uint64_t need = std::numeric_limits<std::uint64_t>::max();
  if (!__builtin_mul_overflow(f, per_frame, &grb)) {
    // GRB frames, then one index byte per LED per frame while a segment is written.
    const std::uint64_t total = grb + grb / 3 + palette_working_set;
    if (total >= grb) need = total;
  }
  const std::uint64_t available = available_memory_bytes();
  if (need > available) {
    throw Error(fmt::format(
        "Недостаточно памяти: для {} кадров × {} диодов нужно около {} МБ, а доступно около {} МБ. "
        "Укажите меньше кадров или разделите анимацию на части.",
        frames, num_leds, mebibytes(need), mebibytes(available)));
  }
}

class Run {
 public:
  Run(Host& host, const LayoutStage* layout, std::ostream& trace_out)
      : host_(host), layout_(layout), trace_out_(trace_out) {}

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
    // 1. Settings, read once; the LED count is converted right away.
    const Settings s = host_.read_settings();
    const std::string fseq = typed_path(s.fseq_path);
    const std::string xml_file = typed_path(s.xml_path);
    const std::int64_t num_leds = parse_whole_number(s.num_leds);
    const std::string frame_text(trim(s.frame_count_override));
    const std::string color_order = s.color_order;
    const std::string segments_str(trim(s.segments));
    const bool auto_zero = s.auto_zero;

    // 2. Checks.
    if (fseq.empty()) return early_stop("Выберите файл .fseq!");
    if (num_leds < 1 || num_leds > max_leds)
      return early_stop("Количество диодов должно быть от 1 до 3072");

    // 3-6. Read the file, test the magic, read the header.
    host_.clear_log();
    host_.log_msg(fmt::format("📥 Чтение {}...", sys::path_string(sys::to_path(fseq).filename())));
    std::optional<MappedFile> input(std::in_place, fseq);
    if (!has_fseq_magic(input->bytes()))
      return early_stop("Файл не является валидным FSEQ (нет сигнатуры 'PSEQ')");
    const std::int64_t in_file = read_fseq_header(input->bytes()).frame_count_file;

    // 7. Frame count, settled before the frames are decoded so that only those are; its lines
    // come after, where a failed decoding leaves them out.
    std::int64_t frame_count = in_file;
    std::int64_t wanted = 0;
    const bool automatic = frame_text.empty() || frame_text == "0";
    if (!automatic) {
      wanted = parse_whole_number(frame_text);
      frame_count = std::min(wanted, in_file);
    }
    const std::uint64_t frame_limit =
        static_cast<std::uint64_t>(std::max<std::int64_t>(frame_count, 0));
    std::error_code ec;
    const bool layout_runs =
        !xml_file.empty() && layout_ && std::filesystem::exists(sys::to_path(xml_file), ec);
    // A compressed show is decoded a part at a time as the later stages read it, never whole:
    // in linear mode by the palette stage, in smart mode by the extraction. A show with fewer
    // channels than LEDs in linear mode and one whose file holds fewer frames than the run
    // converts are decoded whole.
    std::optional<FseqFrameStream> stream;
    if (is_compressed_fseq(input->bytes())) {
      stream.emplace(input->bytes(), frame_limit);
      // Frames the file does not hold are copied out black, as from a plain file.
      if ((!layout_runs &&
           stream->header().channel_count < static_cast<std::uint64_t>(num_leds) * 3) ||
          stream->frames_held() < stream->frames()) {
        stream.reset();
      }
    }
    PlainFseq plain;
    const auto decode_whole = [&] {
      stream.reset();
      plain = plain_fseq(input->bytes(), frame_limit);
      // A decoded file's own bytes are no longer needed.
      if (!plain.owned.empty()) input.reset();
    };
    if (!stream) decode_whole();
    const std::uint64_t frames_held = stream ? stream->frames_held() : plain.frames_held;
    const FseqHeader header = stream ? stream->header() : plain.header;
    if (automatic) {
      host_.log_msg(fmt::format(
          "ℹ️ Автоматически: {} кадров из заголовка FSEQ",
          frame_count));
    } else {
      if (wanted > in_file) {
        host_.show_warning("Предупреждение",
                           fmt::format("Указано {} кадров, но в файле только {}. Будет "
                                       "использовано {}.",
                                       typed_number(frame_text, wanted), in_file, in_file));
      }
      host_.log_msg(
          fmt::format("ℹ️ Вручную указано: {} кадров", frame_count));
    }
    if (frame_count > static_cast<std::int64_t>(frames_held)) {
      host_.log_msg(fmt::format(made_up_frames_line, in_file, frames_held));
    }

    // 8. Layout stage.
    const ColorOrder order = parse_color_order(color_order);
    LayoutOutcome layout;
    if (layout_runs) {
      LayoutInput in{xml_file, plain.data, header.data_offset, header.channel_count, frame_count,
                     num_leds, order,      auto_zero};
      // The dead-zone check reads the first frames only: from a stream, just those are decoded.
      Bytes first_frames;
      std::exception_ptr decode_failure;
      if (stream) {
        in.data_up_to = [&](std::uint64_t end) -> ByteView {
          const std::uint64_t frame = header.channel_count;
          const std::uint64_t wanted = std::min<std::uint64_t>(
              stream->frames(), end <= header.data_offset || frame == 0
                                    ? 0
                                    : (end - header.data_offset + frame - 1) / frame);
          try {
            if (wanted * frame > max_part_bytes) {
              // Models far past the frame's channels: the show is decoded whole after all.
              decode_whole();
              return plain.data;
            }
            first_frames.assign(input->bytes().begin(),
                                input->bytes().begin() + header.data_offset);
            first_frames.resize(static_cast<std::size_t>(header.data_offset + wanted * frame));
            stream->read(wanted, first_frames.data() + header.data_offset);
            stream->rewind();
          } catch (const Error&) {
            // Reported once the stage is done, as a failure of the run, not of the layout.
            decode_failure = std::current_exception();
            return {};
          }
          return first_frames;
        };
      }
      layout = layout_->run(in, host_);
      if (decode_failure) std::rethrow_exception(decode_failure);
      host_.check();
    } else {
      host_.log_msg(no_layout_line);
      // A layout was asked for: protection is off because the file is missing, not by choice.
      if (!xml_file.empty() && layout_) {
        host_.log_msg(
            fmt::format("⚠️ Файл раскладки «{}» не найден", xml_file));
      }
    }

    // 9. Extraction.
    host_.log_msg(fmt::format("🎬 Извлечение {} кадров...", frame_count));
    host_.set_progress_value(0);
    host_.set_progress_maximum(frame_count);
    const bool smart = layout.smart_frame && auto_zero;
    const std::int64_t frames = std::max<std::int64_t>(frame_count, 0);
    const std::uint64_t frame_bytes = header.channel_count;
    // A stream in smart mode is read a batch of frames at a time; in linear mode it needs a
    // channel for every LED.
    if (stream && !smart && frame_bytes < static_cast<std::uint64_t>(num_leds) * 3) {
      decode_whole();
    }
    const ByteView data = plain.data;
    // In linear mode with every frame in the file and a channel for every LED, the palette
    // stage reads the pixels where they lie; anything else is copied out as GRB frames.
    const bool in_place = stream ? !smart
                                 : !smart && frames > 0 &&
                                       frames <= static_cast<std::int64_t>(frames_held) &&
                                       frame_bytes >= static_cast<std::uint64_t>(num_leds) * 3;
    if (!in_place) check_memory(frames, num_leds);
    GrbFrames all_grb_frames;
    if (!in_place) {
      all_grb_frames =
          GrbFrames(static_cast<std::size_t>(num_leds), static_cast<std::size_t>(frames));
    }
    // Where extraction reads frame f: frame f - source_first of `source`, its frames starting at
    // source_offset.
    ByteView source = data;
    std::uint64_t source_first = 0;
    std::uint16_t source_offset = header.data_offset;
    auto extract = [&](std::int64_t f) {
      const std::uint64_t src_start = frame_start(source_offset, header.channel_count,
                                                  static_cast<std::uint64_t>(f) - source_first);
      auto out = all_grb_frames.frame(static_cast<std::size_t>(f));
      if (smart) {
        // The frame's own channels only: what lies past them belongs to the next frame.
        const std::uint64_t begin = std::min<std::uint64_t>(src_start, source.size());
        layout.smart_frame(
            source.subspan(begin, std::min<std::uint64_t>(frame_bytes, source.size() - begin)),
            out);
      } else {
        extract_linear_frame(source, src_start, header.channel_count, order, out);
      }
    };
    // A smart-mode stream's frames [window_first, window_first + window_count).
    const bool smart_stream = stream && smart;
    const std::uint64_t batch = std::max<std::uint64_t>(
        1, (std::uint64_t{8} << 20) / std::max<std::uint64_t>(1, frame_bytes));
    Bytes window;
    std::uint64_t window_first = 0, window_count = 0;
    if (smart_stream) {
      const std::uint64_t window_bytes =
          std::min<std::uint64_t>(batch, static_cast<std::uint64_t>(frames)) * frame_bytes;
      if (const std::uint64_t available = available_memory_bytes(); window_bytes > available) {
        throw Error(
            fmt::format("Недостаточно памяти: для кадра из {} каналов нужно около {} МБ, а "
                        "доступно около {} МБ",
                        frame_bytes, mebibytes(window_bytes), mebibytes(available)));
      }
      window.resize(static_cast<std::size_t>(window_bytes));
    }
    // Frames [from, to) into the window, front to back: what the window already holds of them
    // moves to its front, the rest is read on from the stream.
    auto hold = [&](std::uint64_t from, std::uint64_t to) {
      const std::uint64_t held_end = window_first + window_count;
      const std::uint64_t kept = held_end > from ? held_end - from : 0;
      if (kept > 0) {
        std::memmove(window.data(), window.data() + (from - window_first) * frame_bytes,
                     static_cast<std::size_t>(kept * frame_bytes));
      }
      stream->read(to - from - kept, window.data() + kept * frame_bytes);
      window_first = from;
      window_count = to - from;
      source = ByteView(window.data(), static_cast<std::size_t>(window_count * frame_bytes));
      source_first = window_first;
      source_offset = 0;
    };
    // The window refreshes after every frame that is a multiple of the step. The frames between
    // two refreshes are extracted together over worker threads, so the window sees exactly the
    // same refreshes as if they were done one by one; frames read in place see them too.
    const std::int64_t step = std::max<std::int64_t>(frame_count / 20, 1);
    WorkerPool pool(in_place ? 1
                             : worker_count(static_cast<std::size_t>(frames) *
                                                static_cast<std::size_t>(num_leds),
                                            1 << 16));
    for (std::int64_t f = 0; f < frames;) {
      const std::int64_t refresh_at = (f + step - 1) / step * step;
      const std::int64_t end = std::min(refresh_at + 1, frames);
      constexpr std::int64_t frames_per_chunk = 8;
      for (std::int64_t a = f; a < end && !in_place;) {
        std::int64_t b = end;
        if (smart_stream) {
          b = std::min(end, a + static_cast<std::int64_t>(batch));
          hold(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b));
        }
        const auto chunks =
            static_cast<std::size_t>((b - a + frames_per_chunk - 1) / frames_per_chunk);
        pool.run(chunks, pool.size(), [&, first = a, last = b](std::size_t c) {
          const std::int64_t from = first + static_cast<std::int64_t>(c) * frames_per_chunk;
          for (std::int64_t g = from; g < std::min(from + frames_per_chunk, last); ++g) extract(g);
        });
        a = b;
      }
      f = end;
      if ((end - 1) % step == 0) {
        host_.set_progress_value(end - 1);
        host_.refresh();
      }
    }
    host_.set_progress_value(frame_count);
    host_.log_msg(fmt::format("✅ Извлечено {} кадров (режим: {})", frames,
                              smart ? "умный (с защитой)" : "линейный"));
    PixelRows strip;
    strip.rows = static_cast<std::size_t>(frames);
    strip.row_pixels = static_cast<std::size_t>(num_leds);
    std::optional<PixelParts> strip_parts;
    Bytes part_buffer;
    if (stream && !smart) {
      // Parts of about 8 MB of frames, decoded into one buffer for every walk.
      const std::size_t per_part = static_cast<std::size_t>(
          std::max<std::uint64_t>(1, (std::uint64_t{8} << 20) / frame_bytes));
      const std::uint64_t part_bytes =
          std::min<std::uint64_t>(per_part, static_cast<std::uint64_t>(frames)) * frame_bytes;
      if (const std::uint64_t available = available_memory_bytes(); part_bytes > available) {
        throw Error(
            fmt::format("Недостаточно памяти: для кадра из {} каналов нужно около {} МБ, а "
                        "доступно около {} МБ",
                        frame_bytes, mebibytes(part_bytes), mebibytes(available)));
      }
      strip_parts =
          PixelParts{strip.rows, strip.row_pixels,
                     [&, per_part, frame_bytes,
                      part_bytes](const std::function<bool(const PixelRows&, std::size_t)>& visit) {
                       part_buffer.resize(static_cast<std::size_t>(part_bytes));
                       stream->rewind();
                       for (std::size_t f = 0; f < strip.rows; f += per_part) {
                         const std::size_t n = std::min(per_part, strip.rows - f);
                         stream->read(n, part_buffer.data());
                         const PixelRows part{part_buffer.data(),
                                              n,
                                              strip.row_pixels,
                                              static_cast<std::size_t>(frame_bytes),
                                              false,
                                              order};
                         if (!visit(part, f)) return;
                       }
                     }};
    } else if (in_place) {
      strip.first = data.data() + header.data_offset;
      strip.row_stride = header.channel_count;
      strip.order = order;
    } else {
      strip.first = all_grb_frames.data();
      strip.row_stride = all_grb_frames.frame_bytes();
      strip.grb = true;
      // The file's bytes are not needed past extraction; give them back before the palettes.
      Bytes().swap(window);
      stream.reset();
      plain = PlainFseq{};
      input.reset();
    }

    // 10-12. Segments and one output stage each.
    const std::vector<Segment> segments = parse_segments(segments_str, num_leds);
    const bool is_multi_controller = segments.size() > 1;
    if (is_multi_controller) {
      host_.log_msg(fmt::format("🔗 Режим распределения: {} контроллеров", segments.size()));
    } else {
      host_.log_msg("💾 Режим одного контроллера");
    }
    const OutputNaming naming = output_naming(fseq);
    check_outputs(output_paths(naming, segments.size()),
                  run_inputs(fseq, layout_runs ? xml_file : ""));
    std::vector<WrittenFile>& output_files = outcome_.files;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      output_files.push_back(run_output_stage(host_, static_cast<int>(i + 1), segments[i],
                                              is_multi_controller, strip, naming,
                                              strip_parts ? &*strip_parts : nullptr));
    }

    // 13-16. Totals, notes, guidance, closing box.
    std::int64_t total_size = 0;
    for (auto& file : output_files) {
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
    if (!layout.dead_zone_warnings.empty() && layout_) {
      layout_->log_guidance(host_);
    }
    host_.show_info("Успех", fmt::format("Конвертация завершена!\n\nФайлов создано: {}\nОбщий "
                                         "размер: {} байт\nПапка: {}",
                                         output_files.size(), total, naming.output_dir));
    outcome_.completed = true;
  }

  // The checks before the file is read: a box and no log line.
  void early_stop(const char* text) {
    outcome_.failure = text;
    host_.show_error("Ошибка", text);
  }

  HostGuard host_;
  RunOutcome outcome_;
  const LayoutStage* layout_;
  std::ostream& trace_out_;
};

}  // namespace

RunOutcome convert(Host& host, const LayoutStage* layout, std::ostream& trace_out) {
  return Run(host, layout, trace_out).execute();
}

}  // namespace fseq2ws2
