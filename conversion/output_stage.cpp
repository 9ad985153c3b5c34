#include "output_stage.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "fidelity.h"
#include "fseq2ws2/base/atomic_file.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/palette.h"
#include "fseq2ws2/base/system.h"
#include "fseq2ws2/base/worker_pool.h"
#include "fseq2ws2/formats/frame_source.h"
#include "fseq2ws2/formats/ws2_encoder.h"
#include "fseq2ws2/formats/ws2_preview.h"
#include "fseq2ws2/quantizer/quantizer.h"
#include "palette.h"

namespace fseq2ws2 {

namespace {
constexpr const char* fallback_label = "Fallback (первые 256 цветов)";
// Indices written per part: large enough that each write and each remap is worth its call,
// small enough to stay in the caches' reach and add nothing to the peak.
constexpr std::size_t part_bytes = std::size_t{4} << 20;

std::string comma(std::string text) {
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

// A part's indices, left uncleared: the remap writes every byte, and the pages are first
// touched by its workers, on every core, not here.
class IndexBuffer {
 public:
  std::uint8_t* at_least(std::size_t size) {
    if (capacity_ < size) {
      bytes_.reset();
      bytes_.reset(new std::uint8_t[size]);
      capacity_ = size;
    }
    return bytes_.get();
  }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t capacity_ = 0;
};

// One thread for all the writes of a file, started once: each part goes to the file while the
// next is remapped. A thread started per part would cost its start and, as it ends, a flush of
// every core's address translations.
class BackgroundWriter {
 public:
  explicit BackgroundWriter(AtomicFile& file) : file_(file) {
    try {
      thread_ = std::thread([this] { serve(); });
    } catch (const std::system_error&) {
      // No thread to spare: each part is written where it is handed over.
    }
  }
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  // A part handed over is written before the thread stops; a failure nobody waited for is
  // dropped with it, as the file is then never committed.
  ~BackgroundWriter() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Waits for the part before (rethrowing its failure), then hands `bytes` to the thread; they
  // must stay as they are until the next write() or wait() returns.
  void write(ByteView bytes) {
    wait();
    if (!thread_.joinable()) {
      file_.write(bytes);
      return;
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      job_ = bytes;
      pending_ = true;
    }
    wake_.notify_all();
  }

  // Waits until the part handed over is written; rethrows the failure of its write.
  void wait() {
    std::unique_lock<std::mutex> guard(lock_);
    done_.wait(guard, [&] { return !pending_; });
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      wake_.wait(guard, [&] { return stopping_ || pending_; });
      if (!pending_) return;
      const ByteView bytes = job_;
      guard.unlock();
      std::exception_ptr failure;
      try {
        file_.write(bytes);
      } catch (...) {
        failure = std::current_exception();
      }
      guard.lock();
      failure_ = failure;
      pending_ = false;
      done_.notify_all();
    }
  }

  AtomicFile& file_;
  std::mutex lock_;
  std::condition_variable wake_, done_;
  ByteView job_;
  bool pending_ = false, stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once every member it reads exists
};

// Dims the palette so that the frame that draws most stays at or under the cap. The indices do
// not depend on the palette's entries, so a first pass over them gives the peak before the
// header is written.
void cap_current(HostGuard& host, PaletteResult& palette, const SegmentView& view,
                 std::size_t per_part, WorkerPool& pool, const ReportOptions& report) {
  CurrentMeter meter(palette.palette_rgb, static_cast<std::uint32_t>(view.led_count),
                     report.ma_per_channel);
  std::vector<std::uint8_t> indices;
  if (view.led_count > 0) {
    view.for_each_part(per_part, [&](const PixelRows& part, std::size_t first_frame) {
      indices.resize(part.pixel_count());
      palette.indices_of(part, first_frame, indices.data(), pool);
      meter.add_frames(indices, &pool);
      return true;
    });
  }
  const PowerFigures before = meter.figures();
  const double factor = cap_palette(palette.palette_rgb, before, report.max_current_ma);
  if (factor < 1) {
    host.log_msg(
        fmt::format("⚡ Предел тока {}: яркость палитры снижена до {} %, пиковый ток был {}",
                    current_text(report.max_current_ma), comma(fmt::format("{:.1f}", factor * 100)),
                    current_text(before.peak_ma)));
  } else {
    host.log_msg(fmt::format("⚡ Предел тока {}: пиковый ток {} не выше него, палитра не изменена",
                             current_text(report.max_current_ma), current_text(before.peak_ma)));
  }
}
}  // namespace

WrittenFile run_output_stage(HostGuard& host, int n, const Segment& segment,
                             bool is_multi_controller, const PixelRows& strip,
                             const OutputNaming& naming, const PixelParts* strip_parts,
                             const ReportOptions& report) {
  const std::int64_t seg_size = segment.size();
  host.log_msg(fmt::format("\n🔧 Сегмент {}: диоды {}–{} ({} шт.)", n, segment.start_led,
                           segment.end_led, seg_size));

  // The cut is a view into the whole-strip frames; parse_segments guarantees it lies inside them.
  const SegmentView view{strip, static_cast<std::size_t>(segment.start_led),
                         static_cast<std::size_t>(seg_size), strip_parts};
  const std::size_t frames = view.frame_count();
  WorkerPool pool(worker_count(frames * view.led_count, std::size_t{1} << 16));

  host.log_msg("🎨 Квантование палитры (Median Cut)...");
  PaletteResult palette;
  std::string method;
  std::string refusal;
  std::optional<PaletteResult> exact;
  try {
    SmartPalette smart = build_smart_palette(view, pool);
    if (smart.palette) {
      palette = std::move(*smart.palette);
      method = fmt::format("Median Cut ({})", quantizer_name);
    } else {
      refusal = std::move(smart.refusal);
      exact = std::move(smart.exact);
    }
  } catch (const FrameReadError&) {
    throw;  // the file, not the quantiser: no palette can be built from frames that cannot be read
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  if (!refusal.empty()) {
    // Whatever stops the quantiser, the segment is still written, with the first-come palette:
    // for an animation of few colours the quantiser has found just that.
    host.log_msg(fmt::format("⚠️ Fallback: {}", refusal));
    palette = exact ? std::move(*exact) : build_palette_fallback(view);
    method = fallback_label;
  }

  const std::string file_name = output_file_name(naming, n, is_multi_controller);
  const std::string out_path = output_path(naming, n, is_multi_controller);
  const std::size_t per_part =
      view.led_count == 0 ? frames : std::max<std::size_t>(1, part_bytes / view.led_count);
  // The colours the palette gives before a current cap dims them: the fidelity measures the
  // palette against the show, not the dimming the user asked for.
  const Palette undimmed = palette.palette_rgb;
  if (report.max_current_ma > 0) {
    cap_current(host, palette, view, per_part, pool, report);
  }
  const bool dimmed = undimmed != palette.palette_rgb;
  // A window closed during the last refresh means no further file may be written.
  host.check();
  AtomicFile file(out_path);
  encode_ws2_header(file, static_cast<std::uint32_t>(seg_size), static_cast<std::uint32_t>(frames),
                    palette.palette_rgb);
  // While one part goes to the file, the next is remapped into the other buffer. Declared
  // before the write in flight, so that they outlive it whatever way the loop ends.
  std::array<IndexBuffer, 2> buffers;
  BackgroundWriter writer(file);
  std::size_t next = 0;
  UsedEntries used{};
  FidelityMeter fidelity(undimmed);
  std::vector<std::uint64_t> row_errors, row_sums;
  CurrentMeter current(palette.palette_rgb, static_cast<std::uint32_t>(seg_size),
                       report.ma_per_channel);
  if (view.led_count > 0) {
    view.for_each_part(per_part, [&](const PixelRows& part, std::size_t first_frame) {
      IndexBuffer& buffer = buffers[next];
      next ^= 1;
      const std::size_t size = part.pixel_count();
      std::uint8_t* indices = buffer.at_least(size);
      row_errors.resize(part.rows);
      row_sums.resize(part.rows);
      // The quantiser's map measures each frame as it remaps it: one pass over the pixels.
      const RowMeasures measures{undimmed.data(), row_errors.data(), row_sums.data()};
      const bool measured = palette.indices_of(part, first_frame, indices, pool, &used, &measures);
      // The part before this one is written (and a failed write throws) before another starts.
      const ByteView bytes(indices, size);
      writer.write(bytes);
      // Measured while the part goes to the file, which only reads it too; one pass gives both.
      if (measured) {
        fidelity.add_measured(row_errors, part.row_pixels);
      } else {
        fidelity.add(part, indices, &pool, row_sums);
      }
      // The sums are the undimmed colours'; a dimmed palette is counted on its own.
      if (dimmed) {
        current.add_frames(bytes, &pool);
      } else {
        current.add_frame_sums(row_sums);
      }
      return true;
    });
  }
  writer.wait();
  file.commit();
  if (palette.map && method != fallback_label) {
    palette.unique_colors = std::count(used.begin(), used.end(), true);
  }

  host.log_msg(fmt::format("✅ {}: {} LED, {} кадров, {} цветов → 256 ({})", file_name, seg_size,
                           frames, palette.unique_colors, method));
  host.log_msg(fidelity_line(fidelity.result(), report.step_ms));
  host.log_msg(power_line(current.figures(), report.step_ms, report.ma_per_channel));
  if (report.preview) {
    // The picture is an extra: the file it shows is written whatever becomes of it.
    const std::string png = preview_path(out_path);
    try {
      // Without the file's own frame time, the time scale counts in xLights' usual 25 ms.
      // On the stage's own workers: starting as many threads again cost a tenth of the picture.
      write_preview(out_path, png, {.step_ms = report.step_ms ? report.step_ms : 25}, &pool);
      host.log_msg(
          fmt::format("🖼️ Превью: {}", sys::path_string(sys::to_path(png).filename())));
    } catch (const Error& e) {
      host.log_msg(fmt::format("⚠️ Превью не записано: {}", e.what()));
    }
  }
  return {out_path, ws2_header_size + frames * view.led_count};
}

}  // namespace fseq2ws2
