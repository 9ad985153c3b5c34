#include "fseq2ws2/formats/ws2_preview.h"

#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <exception>
#include <filesystem>
#include <vector>

#include "fseq2ws2/base/atomic_file.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/system.h"

namespace fseq2ws2 {

namespace {

// libpng's default limit on a picture's width, which most readers keep.
constexpr std::uint32_t widest = 1'000'000;

// The bands' look: dark, so that the show's own black reads as the LEDs being off.
constexpr std::uint8_t band[3] = {0x26, 0x26, 0x26};
constexpr std::uint8_t ink[3] = {0xd8, 0xd8, 0xd8};
constexpr std::uint8_t edge[3] = {0x70, 0x70, 0x70};

// Digits and the colon, 3 x 5 cells, drawn twice as large: a row of bits per line, left bit
// first.
constexpr int glyph_scale = 2;
constexpr int glyph_width = 3 * glyph_scale;
constexpr int glyph_height = 5 * glyph_scale;
constexpr int glyph_advance = glyph_width + 2;
constexpr std::uint8_t glyphs[11][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {0, 2, 0, 2, 0},
};

constexpr int tick_length = 5;
constexpr int gap = 3;
// Space kept free between two labels of a scale.
constexpr int time_label_rows = glyph_height + 20;
constexpr int led_label_gap = 2 * glyph_advance;

std::string clock_text(std::uint64_t seconds) {
  if (seconds >= 3600)
    return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

int text_width(const std::string& text) {
  return static_cast<int>(text.size()) * glyph_advance - (glyph_advance - glyph_width);
}

// The two bands, drawn before the rows are written; the frames' part of a row is filled as the
// row is written, so that the picture is never held whole.
struct Bands {
  std::uint32_t width = 0, height = 0, left = 0, top = 0;
  std::vector<std::uint8_t> top_rgb;   // rows [0, top), whole width
  std::vector<std::uint8_t> left_rgb;  // rows [top, height), columns [0, left)

  Bands(const PreviewShape& shape)
      : width(shape.width), height(shape.height), left(shape.left), top(shape.top) {
    top_rgb.resize(static_cast<std::size_t>(width) * top * 3);
    left_rgb.resize(static_cast<std::size_t>(left) * (height - top) * 3);
    for (std::size_t i = 0; i < top_rgb.size(); i += 3) std::copy_n(band, 3, &top_rgb[i]);
    for (std::size_t i = 0; i < left_rgb.size(); i += 3) std::copy_n(band, 3, &left_rgb[i]);
  }
  void put(std::int64_t x, std::int64_t y, const std::uint8_t (&c)[3]) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t* p = nullptr;
    if (y < top) {
      p = &top_rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    } else if (x < left) {
      p = &left_rgb[(static_cast<std::size_t>(y - top) * left + x) * 3];
    } else {
      return;
    }
    p[0] = c[0], p[1] = c[1], p[2] = c[2];
  }
  void text(std::int64_t x, std::int64_t y, const std::string& s) {
    for (const char ch : s) {
      const std::uint8_t(&g)[5] = glyphs[ch == ':' ? 10 : ch - '0'];
      for (int gy = 0; gy < glyph_height; ++gy)
        for (int gx = 0; gx < glyph_width; ++gx)
          if (g[gy / glyph_scale] >> (2 - gx / glyph_scale) & 1) put(x + gx, y + gy, ink);
      x += glyph_advance;
    }
  }
};

// Row y of the picture into `out` (width x 3 bytes); plain copying that cannot fail.
void fill_row(const Bands& bands, const PreviewShape& shape, const Ws2View& ws2, std::uint32_t y,
              std::uint8_t* out) noexcept {
  if (y < shape.top) {
    std::copy_n(&bands.top_rgb[static_cast<std::size_t>(y) * shape.width * 3],
                std::size_t{shape.width} * 3, out);
    return;
  }
  const std::uint32_t r = y - shape.top;
  out = std::copy_n(&bands.left_rgb[static_cast<std::size_t>(r) * shape.left * 3],
                    std::size_t{shape.left} * 3, out);
  for (const std::uint8_t i : ws2.frame(r * shape.frames_per_row))
    out = std::copy_n(&ws2.palette[3 * i], 3, out);
}

std::uint64_t time_tick(std::uint64_t row_ms) {
  // Steps a clock face reads easily, then doubling for very long shows.
  for (const std::uint64_t s : {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600})
    if (s * 1000 >= row_ms * time_label_rows) return s * 1000;
  std::uint64_t s = 7200;
  while (s * 1000 < row_ms * time_label_rows) s *= 2;
  return s * 1000;
}

std::uint64_t led_tick(int label_width) {
  const std::uint64_t room = static_cast<std::uint64_t>(label_width) + led_label_gap;
  for (std::uint64_t scale = 1;; scale *= 10)
    for (const std::uint64_t s : {1, 2, 5})
      if (s * scale >= room) return s * scale;
}

// The bands and their scales; the frame area is left black for the rows to fill.
Bands draw_bands(const PreviewShape& shape, const Ws2View& ws2, std::uint32_t step_ms) {
  Bands c(shape);
  for (std::uint32_t x = shape.left - 1; x < c.width; ++x) c.put(x, shape.top - 1, edge);
  for (std::uint32_t y = shape.top - 1; y < c.height; ++y) c.put(shape.left - 1, y, edge);

  const std::uint64_t show_ms = std::uint64_t{ws2.frame_count} * step_ms;
  for (std::uint64_t t = 0; t < show_ms; t += shape.time_tick_ms) {
    const std::uint32_t row = preview_row_at(shape, t, step_ms);
    if (row >= shape.height) break;
    for (int i = 1; i <= tick_length; ++i) c.put(shape.left - 1 - i, row, ink);
    const std::string label = clock_text(t / 1000);
    // Centred on its tick, but kept inside the band.
    const std::int64_t y = std::clamp<std::int64_t>(std::int64_t{row} - glyph_height / 2, shape.top,
                                                    shape.height - glyph_height);
    c.text(shape.left - 1 - tick_length - gap - text_width(label), y, label);
  }
  for (std::uint64_t led = 0; led < ws2.led_count; led += shape.led_tick) {
    const std::int64_t x = shape.left + led;
    for (int i = 1; i <= tick_length; ++i) c.put(x, shape.top - 1 - i, ink);
    const std::string label = std::to_string(led);
    const std::int64_t lx = std::clamp<std::int64_t>(x - text_width(label) / 2, shape.left,
                                                     std::int64_t{c.width} - text_width(label));
    c.text(lx, shape.top - 1 - tick_length - gap - glyph_height, label);
  }
  return c;
}

struct PngJob {
  ByteSink* sink = nullptr;
  std::exception_ptr sink_failure;
  std::string png_failure;
};

void on_png_error(png_structp png, png_const_charp message) {
  static_cast<PngJob*>(png_get_error_ptr(png))->png_failure = message;
  png_longjmp(png, 1);
}
void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, std::size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    job->sink->write(ByteView(data, length));
  } catch (...) {
    job->sink_failure = std::current_exception();
    failed = true;
  }
  if (failed) png_error(png, "sink");
}
void on_png_flush(png_structp) {}

// Only plain values live in this frame: the jump back from libpng's error path passes no
// destructor. `row` holds one row of the picture.
bool write_png(png_structp png, png_infop info, PngJob& job, const PreviewShape& shape,
               const Bands& bands, const Ws2View& ws2, std::uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_error_fn(png, &job, on_png_error, on_png_warning);
  png_set_write_fn(png, &job, on_png_write, on_png_flush);
  png_set_IHDR(png, info, shape.width, shape.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // No row filter and a quick level: libpng's choice of a filter for each row tries all five on
  // every row, which tripled the time for a larger file on these pictures (a real show's
  // 3114 x 2068, --info --preview: 0.16 s of processor time and 458 KB with it, 0.07 s and
  // 435 KB without).
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < shape.height; ++y) {
    fill_row(bands, shape, ws2, y, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngWriter(PngJob& job) {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, on_png_error, on_png_warning);
    if (png) info = png_create_info_struct(png);
    if (!png || !info) {
      png_destroy_write_struct(&png, &info);
      throw Error("не удалось начать PNG: не хватает памяти");
    }
  }
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
};

}  // namespace

PreviewShape preview_shape(const Ws2View& ws2, const PreviewOptions& options) {
  if (options.step_ms == 0 || options.max_rows == 0)
    throw Error("превью: шаг кадра и число строк должны быть больше нуля");
  if (ws2.led_count == 0) throw Error("превью не из чего строить: в файле нет светодиодов");
  if (ws2.frame_count == 0) throw Error("превью не из чего строить: в файле нет кадров");
  PreviewShape s;
  s.frames_per_row = (std::uint64_t{ws2.frame_count} + options.max_rows - 1) / options.max_rows;
  s.rows = static_cast<std::uint32_t>((ws2.frame_count + s.frames_per_row - 1) / s.frames_per_row);
  const std::uint64_t show_ms = std::uint64_t{ws2.frame_count} * options.step_ms;
  s.time_tick_ms = time_tick(s.frames_per_row * options.step_ms);
  const std::uint64_t last_tick = (show_ms - 1) / s.time_tick_ms * s.time_tick_ms;
  s.left = static_cast<std::uint32_t>(text_width(clock_text(last_tick / 1000)) + 2 * gap +
                                      tick_length + 1);
  s.top = static_cast<std::uint32_t>(glyph_height + 2 * gap + tick_length + 1);
  s.led_tick = led_tick(text_width(std::to_string(ws2.led_count - 1)));
  if (ws2.led_count > widest - s.left) {
    throw Error(fmt::format(
        "превью не строится: {} светодиодов — шире, чем читают просмотрщики PNG", ws2.led_count));
  }
  s.width = s.left + ws2.led_count;
  s.height = s.top + s.rows;
  return s;
}

std::uint32_t preview_row_at(const PreviewShape& shape, std::uint64_t time_ms,
                             std::uint32_t step_ms) {
  const std::uint64_t row_ms = shape.frames_per_row * step_ms;
  return static_cast<std::uint32_t>(shape.top + (time_ms + row_ms - 1) / row_ms);
}

void encode_preview_png(ByteSink& sink, const Ws2View& ws2, const PreviewOptions& options) {
  const PreviewShape shape = preview_shape(ws2, options);
  const Bands bands = draw_bands(shape, ws2, options.step_ms);
  std::vector<std::uint8_t> row(std::size_t{shape.width} * 3);

  PngJob job;
  job.sink = &sink;
  PngWriter writer(job);
  if (!write_png(writer.png, writer.info, job, shape, bands, ws2, row.data())) {
    if (job.sink_failure) std::rethrow_exception(job.sink_failure);
    throw Error("не удалось записать PNG: " + job.png_failure);
  }
}

std::string preview_path(const std::string& ws2_path) {
  const std::filesystem::path p = sys::to_path(ws2_path);
  return sys::path_string(p.parent_path() /
                          sys::to_path(sys::path_string(p.stem()) + "_preview.png"));
}

void write_preview(const Ws2View& ws2, const std::string& png_path, const PreviewOptions& options) {
  // The picture's checks come before the file, so that a refused one leaves nothing behind.
  preview_shape(ws2, options);
  AtomicFile file(png_path);
  encode_preview_png(file, ws2, options);
  file.commit();
}

void write_preview(const std::string& ws2_path, const std::string& png_path,
                   const PreviewOptions& options) {
  const Ws2Reader reader(ws2_path);
  write_preview(reader.view(), png_path, options);
}

}  // namespace fseq2ws2
