#include "fseq2ws2/formats/ws2_preview.h"

#include <fmt/format.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "fseq2ws2/base/atomic_file.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/palette.h"
#include "fseq2ws2/base/system.h"
#include "fseq2ws2/base/worker_pool.h"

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

// What the bands are painted with; a pixel of a band holds one of these until its row is written.
enum Paint : std::uint8_t { band_paint, ink_paint, edge_paint };
constexpr const std::uint8_t* paint_rgb[3] = {band, ink, edge};

// The two bands, drawn before the rows are made; the frames' part of a row is filled as its piece
// of rows is deflated, so that the picture is never held whole before it is deflated.
struct Bands {
  std::uint32_t width = 0, height = 0, left = 0, top = 0;
  std::vector<std::uint8_t> top_paint;   // rows [0, top), whole width
  std::vector<std::uint8_t> left_paint;  // rows [top, height), columns [0, left)

  Bands(const PreviewShape& shape)
      : width(shape.width), height(shape.height), left(shape.left), top(shape.top) {
    top_paint.assign(static_cast<std::size_t>(width) * top, band_paint);
    left_paint.assign(static_cast<std::size_t>(left) * (height - top), band_paint);
  }
  void put(std::int64_t x, std::int64_t y, Paint c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    if (y < top) {
      top_paint[static_cast<std::size_t>(y) * width + x] = c;
    } else if (x < left) {
      left_paint[static_cast<std::size_t>(y - top) * left + x] = c;
    }
  }
  void text(std::int64_t x, std::int64_t y, const std::string& s) {
    for (const char ch : s) {
      const std::uint8_t(&g)[5] = glyphs[ch == ':' ? 10 : ch - '0'];
      for (int gy = 0; gy < glyph_height; ++gy)
        for (int gx = 0; gx < glyph_width; ++gx)
          if (g[gy / glyph_scale] >> (2 - gx / glyph_scale) & 1) put(x + gx, y + gy, ink_paint);
      x += glyph_advance;
    }
  }
};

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

// The bands and their scales; the frame area is left for the rows to fill.
Bands draw_bands(const PreviewShape& shape, const Ws2View& ws2, std::uint32_t step_ms) {
  Bands c(shape);
  for (std::uint32_t x = shape.left - 1; x < c.width; ++x) c.put(x, shape.top - 1, edge_paint);
  for (std::uint32_t y = shape.top - 1; y < c.height; ++y) c.put(shape.left - 1, y, edge_paint);

  const std::uint64_t show_ms = std::uint64_t{ws2.frame_count} * step_ms;
  for (std::uint64_t t = 0; t < show_ms; t += shape.time_tick_ms) {
    const std::uint32_t row = preview_row_at(shape, t, step_ms);
    if (row >= shape.height) break;
    for (int i = 1; i <= tick_length; ++i) c.put(shape.left - 1 - i, row, ink_paint);
    const std::string label = clock_text(t / 1000);
    // Centred on its tick, but kept inside the band.
    const std::int64_t y = std::clamp<std::int64_t>(std::int64_t{row} - glyph_height / 2, shape.top,
                                                    shape.height - glyph_height);
    c.text(shape.left - 1 - tick_length - gap - text_width(label), y, label);
  }
  for (std::uint64_t led = 0; led < ws2.led_count; led += shape.led_tick) {
    const std::int64_t x = shape.left + led;
    for (int i = 1; i <= tick_length; ++i) c.put(x, shape.top - 1 - i, ink_paint);
    const std::string label = std::to_string(led);
    const std::int64_t lx = std::clamp<std::int64_t>(x - text_width(label) / 2, shape.left,
                                                     std::int64_t{c.width} - text_width(label));
    c.text(lx, shape.top - 1 - tick_length - gap - glyph_height, label);
  }
  return c;
}

// The picture is stored as palette indices: a frame's row is the WS2 file's own index bytes, a
// copy and a third of the bytes to deflate that its colours would be. The palette is the file's,
// with the bands' three colours put into entries no drawn frame uses.
struct PicturePalette {
  Palette rgb{};
  std::uint8_t entry[3] = {};  // the bands' entries, by Paint
};

// The entry nearest to `rgb` among those `allowed`, the first of equals.
std::uint8_t nearest_entry(const Ws2View& ws2, const std::array<bool, 256>& allowed,
                           const std::uint8_t* rgb) {
  int best = 0;
  std::int64_t best_distance = INT64_MAX;
  for (int i = 0; i < 256; ++i) {
    if (!allowed[i]) continue;
    std::int64_t d = 0;
    for (int c = 0; c < 3; ++c) {
      const std::int64_t e = std::int64_t{ws2.palette[3 * i + c]} - rgb[c];
      d += e * e;
    }
    if (d < best_distance) best_distance = d, best = i;
  }
  return static_cast<std::uint8_t>(best);
}

PicturePalette picture_palette(const PreviewShape& shape, const Ws2View& ws2, WorkerPool& pool) {
  // Marks rather than counts: a long run of one index then makes no chain of increments. Rows
  // that have shown every entry leave nothing to look for, as a show's frames often do within
  // a few rows: the first rows are looked at here before any worker is woken.
  const auto mark = [&](std::uint32_t first, std::uint32_t end, std::array<bool, 256>& marks) {
    for (std::uint32_t r = first; r < end; ++r) {
      for (const std::uint8_t i : ws2.frame(r * shape.frames_per_row)) marks[i] = true;
      if (std::count(marks.begin(), marks.end(), true) == 256) return;
    }
  };
  std::array<bool, 256> used{};
  mark(0, std::min<std::uint32_t>(shape.rows, 16), used);
  if (std::count(used.begin(), used.end(), true) < 256) {
    constexpr std::uint32_t rows_per_chunk = 64;
    const std::size_t chunks = (shape.rows + rows_per_chunk - 1) / rows_per_chunk;
    std::vector<std::array<bool, 256>> seen(chunks);
    pool.run(chunks, pool.size(), [&](std::size_t c) {
      const auto first = static_cast<std::uint32_t>(c * rows_per_chunk);
      mark(first, std::min(shape.rows, first + rows_per_chunk), seen[c]);
    });
    for (const auto& s : seen)
      for (int i = 0; i < 256; ++i) used[i] = used[i] || s[i];
  }

  PicturePalette p;
  std::copy(ws2.palette.begin(), ws2.palette.end(), p.rgb.begin());
  // Free entries from the top down, the band's colour first, as it covers the most; a file
  // whose frames use every entry has its bands drawn in the show's colours nearest to theirs.
  int next = 255;
  for (int k = 0; k < 3; ++k) {
    while (next >= 0 && used[next]) --next;
    if (next < 0) {
      p.entry[k] = nearest_entry(ws2, used, paint_rgb[k]);
      continue;
    }
    p.entry[k] = static_cast<std::uint8_t>(next);
    std::copy_n(paint_rgb[k], 3, &p.rgb[3 * next]);
    --next;
  }
  return p;
}

// Row y as the PNG stores it, filter byte first; plain copying that cannot fail.
void fill_row(const Bands& bands, const PreviewShape& shape, const Ws2View& ws2,
              const PicturePalette& palette, std::uint32_t y, std::uint8_t* out) noexcept {
  *out++ = 0;  // no filter: the rows above are found by deflate's matches as they are
  const bool frame_row = y >= shape.top;
  const std::uint8_t* paint =
      frame_row ? &bands.left_paint[static_cast<std::size_t>(y - shape.top) * shape.left]
                : &bands.top_paint[static_cast<std::size_t>(y) * shape.width];
  const std::size_t painted = frame_row ? shape.left : shape.width;
  for (std::size_t x = 0; x < painted; ++x) out[x] = palette.entry[paint[x]];
  if (frame_row) {
    const ByteView frame = ws2.frame((y - shape.top) * shape.frames_per_row);
    std::copy(frame.begin(), frame.end(), out + painted);
  }
}

// The rows are deflated in pieces of about this many bytes, each on a worker of its own; the
// pieces lie where the picture's size puts them, so that the file is the same on any number of
// cores. Smaller pieces share the work out more evenly but each reads its lead rows again; in
// the console run on the bench show 64 KB took a tenth less time than 128 KB, whose buffers
// also came from the system afresh for every picture.
constexpr std::size_t piece_bytes = std::size_t{1} << 16;
// Rows deflated at once (in pieces, one wave after another): the deflated pieces of a very wide
// file's picture are not all held at the same time.
constexpr std::size_t wave_bytes = std::size_t{32} << 20;
constexpr std::size_t window = 32768;  // deflate's reach back
// Rows before a piece given to its stream as the dictionary: a row finds most of its matches in
// the rows just above it. On the bench show two rows gave the bytes of a whole window (0.2 % more
// than one stream, 1.6 % less than none) for a tenth less time.
constexpr std::uint32_t lead_rows = 2;
// No row filter and the quickest level: libpng's choice of a filter for each row tried all five
// on every row, which tripled the time, and on the bench show level 1 took a sixth less time
// than level 3 for 6 % more bytes (the Up filter and run-length matches only cost more).
constexpr int level = 1;
constexpr std::uint8_t zlib_header[2] = {0x78, 0x01};  // deflate, 32 KB window, the fastest level
static_assert((zlib_header[0] * 256 + zlib_header[1]) % 31 == 0);

struct Piece {
  std::vector<std::uint8_t> deflated;
  std::uint32_t crc = 0;    // of the deflated bytes, for the chunk's CRC
  std::uint32_t adler = 0;  // of the piece's rows alone
  std::size_t raw = 0;      // bytes of rows
};

// One worker's deflate stream and buffers, kept from piece to piece: a stream's state is a few
// hundred KB, and taking it from the system and handing it back for every piece had the workers
// wait on one another in the kernel.
class Deflater {
 public:
  Deflater() {
    if (deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw Error("не удалось сжать PNG: не хватает памяти");
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  std::vector<std::uint8_t> rows;

  // `rows` from `begin` on, with what lies before it (at most a window) as the dictionary.
  void deflate_piece(std::size_t begin, bool last, Piece& piece) {
    const std::uint8_t* in = rows.data() + begin;
    const std::size_t size = rows.size() - begin;
    piece.raw = size;
    piece.adler = static_cast<std::uint32_t>(adler32_z(adler32(0, nullptr, 0), in, size));
    deflateReset(&z_);
    const std::size_t dictionary = std::min(window, begin);
    if (dictionary) deflateSetDictionary(&z_, in - dictionary, static_cast<uInt>(dictionary));
    // A sync flush ends the piece with an empty stored block, a few bytes past the bound.
    out_.resize(deflateBound(&z_, size) + 16);
    z_.next_in = const_cast<std::uint8_t*>(in);
    z_.avail_in = static_cast<uInt>(size);
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(out_.size());
    const int done = deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (done != (last ? Z_STREAM_END : Z_OK) || z_.avail_in != 0)
      throw Error("не удалось сжать PNG");
    piece.deflated.assign(out_.data(), z_.next_out);
    piece.crc = static_cast<std::uint32_t>(
        crc32_z(crc32(0, nullptr, 0), piece.deflated.data(), piece.deflated.size()));
  }

 private:
  z_stream z_{};
  std::vector<std::uint8_t> out_;
};

// The rows cut into pieces, each deflated as a raw deflate stream of its own with the rows before
// it as its dictionary, so that its first rows find their matches as they would in one stream.
// Every piece but the last ends on a byte boundary without ending the stream: the pieces in
// order are one deflate stream.
class PieceDeflater {
 public:
  PieceDeflater(const Bands& bands, const PreviewShape& shape, const Ws2View& ws2,
                const PicturePalette& palette, WorkerPool& pool)
      : bands_(bands),
        shape_(shape),
        ws2_(ws2),
        palette_(palette),
        pool_(pool),
        stride_(1 + std::size_t{shape.width}),
        rows_per_piece_(
            static_cast<std::uint32_t>(std::max<std::size_t>(1, piece_bytes / stride_))),
        deflaters_(pool.size()) {}

  std::uint32_t pieces() const { return (shape_.height + rows_per_piece_ - 1) / rows_per_piece_; }
  // Pieces to a wave: enough for every worker, and no more than a wave's bytes beyond that.
  std::uint32_t pieces_per_wave() const {
    return static_cast<std::uint32_t>(
        std::max<std::size_t>(pool_.size(), wave_bytes / (rows_per_piece_ * stride_)));
  }

  // Pieces [first, first + out.size()) into `out`, on every worker.
  void deflate(std::uint32_t first, std::vector<Piece>& out) {
    pool_.run(out.size(), pool_.size(), [&](std::size_t i, unsigned worker) {
      if (!deflaters_[worker]) deflaters_[worker] = std::make_unique<Deflater>();
      Deflater& d = *deflaters_[worker];
      const std::uint32_t p = first + static_cast<std::uint32_t>(i);
      const std::uint32_t y0 = p * rows_per_piece_;
      const std::uint32_t y1 = std::min(shape_.height, y0 + rows_per_piece_);
      const std::uint32_t from = y0 > lead_rows ? y0 - lead_rows : 0;
      d.rows.resize((y1 - from) * stride_);
      for (std::uint32_t y = from; y < y1; ++y)
        fill_row(bands_, shape_, ws2_, palette_, y, &d.rows[(y - from) * stride_]);
      d.deflate_piece((y0 - from) * stride_, p + 1 == pieces(), out[i]);
    });
  }

 private:
  const Bands& bands_;
  const PreviewShape& shape_;
  const Ws2View& ws2_;
  const PicturePalette& palette_;
  WorkerPool& pool_;
  std::size_t stride_;
  std::uint32_t rows_per_piece_;
  std::vector<std::unique_ptr<Deflater>> deflaters_;
};

// The bytes go to the sink a megabyte at a time: the AtomicFile starts each write on its way to
// the disk, and a chunk comes in several parts of a few bytes each (length, type, checksum).
constexpr std::size_t sink_block = std::size_t{1} << 20;

struct PngJob {
  ByteSink* sink = nullptr;
  Bytes pending;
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
    job->pending.insert(job->pending.end(), data, data + length);
    if (job->pending.size() >= sink_block) {
      job->sink->write(job->pending);
      job->pending.clear();
    }
  } catch (...) {
    job->sink_failure = std::current_exception();
    failed = true;
  }
  if (failed) png_error(png, "sink");
}
void on_png_flush(png_structp) {}

// libpng writes the signature and the header chunks, in a frame that holds only plain values:
// the jump back from libpng's error path passes no destructor.
bool write_header(png_structp png, png_infop info, PngJob& job, const PreviewShape& shape,
                  const png_color* plte) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_error_fn(png, &job, on_png_error, on_png_warning);
  png_set_write_fn(png, &job, on_png_write, on_png_flush);
  png_set_IHDR(png, info, shape.width, shape.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, plte, 256);
  png_write_info(png, info);
  return true;
}

void put_u32(Bytes& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

// Each deflated piece framed as an IDAT chunk, its CRC joined from the workers' CRC of the
// piece: the zlib header goes before the first piece, the checksum of all the rows after the
// last. `adler` is that of the rows before the first of `pieces` and becomes that of the rows to
// the end of the last; `first` and `last` say whether they begin and end the picture.
void write_pieces(PngJob& job, const Piece* pieces, std::size_t count, bool first, bool last,
                  std::uint32_t& adler) {
  static constexpr std::uint8_t idat[4] = {'I', 'D', 'A', 'T'};
  for (std::size_t i = 0; i < count; ++i) {
    const Piece& piece = pieces[i];
    const bool begins = first && i == 0, ends = last && i + 1 == count;
    adler = begins ? piece.adler
                   : static_cast<std::uint32_t>(
                         adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.raw)));
    put_u32(job.pending,
            static_cast<std::uint32_t>(piece.deflated.size() + (begins ? 2 : 0) + (ends ? 4 : 0)));
    const std::size_t start = job.pending.size();
    job.pending.insert(job.pending.end(), idat, idat + 4);
    if (begins) job.pending.insert(job.pending.end(), zlib_header, zlib_header + 2);
    uLong crc = crc32_z(crc32(0, nullptr, 0), &job.pending[start], job.pending.size() - start);
    crc = crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.deflated.size()));
    job.pending.insert(job.pending.end(), piece.deflated.begin(), piece.deflated.end());
    if (ends) {
      put_u32(job.pending, adler);
      crc = crc32_z(crc, &job.pending[job.pending.size() - 4], 4);
    }
    put_u32(job.pending, static_cast<std::uint32_t>(crc));
    if (job.pending.size() >= sink_block) {
      job.sink->write(job.pending);
      job.pending.clear();
    }
  }
  if (last) {
    static constexpr std::uint8_t iend[12] = {0,   0,   0,    0,    'I',  'E',
                                              'N', 'D', 0xae, 0x42, 0x60, 0x82};
    job.pending.insert(job.pending.end(), iend, iend + 12);
  }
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

void encode_preview_png(ByteSink& sink, const Ws2View& ws2, const PreviewOptions& options,
                        WorkerPool* workers) {
  const PreviewShape shape = preview_shape(ws2, options);
  const Bands bands = draw_bands(shape, ws2, options.step_ms);
  std::optional<WorkerPool> own;
  WorkerPool& pool =
      workers ? *workers
              : own.emplace(worker_count(std::size_t{shape.width} * shape.height, piece_bytes));
  const PicturePalette palette = picture_palette(shape, ws2, pool);
  png_color plte[256];
  for (int i = 0; i < 256; ++i) {
    plte[i] = {palette.rgb[3 * i], palette.rgb[3 * i + 1], palette.rgb[3 * i + 2]};
  }
  PieceDeflater deflater(bands, shape, ws2, palette, pool);

  PngJob job;
  job.sink = &sink;
  PngWriter writer(job);
  if (!write_header(writer.png, writer.info, job, shape, plte)) {
    if (job.sink_failure) std::rethrow_exception(job.sink_failure);
    throw Error("не удалось записать PNG: " + job.png_failure);
  }
  std::vector<Piece> wave;
  std::uint32_t adler = 1;
  const std::uint32_t pieces = deflater.pieces();
  const std::uint32_t per_wave = deflater.pieces_per_wave();
  for (std::uint32_t first = 0; first < pieces; first += per_wave) {
    wave.resize(std::min(per_wave, pieces - first));
    deflater.deflate(first, wave);
    // Room for the wave's chunks at once: grown by doubling, the buffer was mapped afresh and
    // copied at every step, and the framing took twice as long.
    std::size_t room = job.pending.size() + 12 + 2 + 4 + 12;
    for (const Piece& piece : wave) room += piece.deflated.size() + 12;
    job.pending.reserve(room);
    write_pieces(job, wave.data(), wave.size(), first == 0, first + wave.size() == pieces, adler);
  }
  sink.write(job.pending);
}

std::string preview_path(const std::string& ws2_path) {
  const std::filesystem::path p = sys::to_path(ws2_path);
  return sys::path_string(p.parent_path() /
                          sys::to_path(sys::path_string(p.stem()) + "_preview.png"));
}

void write_preview(const Ws2View& ws2, const std::string& png_path, const PreviewOptions& options,
                   WorkerPool* workers) {
  // The picture's checks come before the file, so that a refused one leaves nothing behind.
  preview_shape(ws2, options);
  AtomicFile file(png_path);
  encode_preview_png(file, ws2, options, workers);
  file.commit();
}

void write_preview(const std::string& ws2_path, const std::string& png_path,
                   const PreviewOptions& options, WorkerPool* workers) {
  const Ws2Reader reader(ws2_path);
  write_preview(reader.view(), png_path, options, workers);
}

}  // namespace fseq2ws2
