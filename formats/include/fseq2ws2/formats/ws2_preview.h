#pragma once
// A picture of a WS2 file, drawn from its own palette and indices, so that it shows what the
// player will show: one pixel column per LED, left to right from LED 0, and time running down,
// one row per frame, or per run of frames when the show has more frames than rows allowed (each
// row then shows the first frame of its run). A dark band on the left marks the time every few
// seconds ("m:ss"), one on top the LED numbers.
#include <cstdint>
#include <string>

#include "fseq2ws2/base/bytes.h"
#include "fseq2ws2/formats/ws2_reader.h"

namespace fseq2ws2 {

class WorkerPool;

struct PreviewOptions {
  std::uint32_t step_ms = 25;     // the frame time the time scale counts in; 1 or more
  std::uint32_t max_rows = 2000;  // frame rows at most; 1 or more
};

// Where things lie in the picture.
struct PreviewShape {
  std::uint32_t width = 0, height = 0;
  std::uint32_t left = 0, top = 0;   // the bands: the LEDs start at column `left`, row `top`
  std::uint64_t frames_per_row = 1;  // row r (from `top`) shows frame r x frames_per_row
  std::uint32_t rows = 0;            // frame rows
  std::uint64_t time_tick_ms = 0;    // the time scale's step
  std::uint64_t led_tick = 0;        // the LED scale's step
};

// Throws Error for a file the picture cannot be made of (no LEDs, no frames, or wider than a PNG
// reader takes) and for options out of range.
PreviewShape preview_shape(const Ws2View& ws2, const PreviewOptions& options = {});

// Row `y` of the picture at `time_ms` of the show: the first frame row at or after that time
// (the tick of the time scale stands there).
std::uint32_t preview_row_at(const PreviewShape& shape, std::uint64_t time_ms,
                             std::uint32_t step_ms);

// The picture as an 8-bit indexed PNG into `sink`; whatever the sink throws goes through
// unchanged. Its palette is the file's, with the bands' colours in entries that no drawn frame
// uses, or, when the drawn frames use every entry, the bands in the file's colours nearest to
// theirs. Deflated on `workers` (a pool of its own when none is given); the bytes are the same
// whatever the number of workers.
void encode_preview_png(ByteSink& sink, const Ws2View& ws2, const PreviewOptions& options = {},
                        WorkerPool* workers = nullptr);

// "{name without its last extension}_preview.png" in the WS2 file's folder.
std::string preview_path(const std::string& ws2_path);

// encode_preview_png into an AtomicFile at `png_path`.
void write_preview(const Ws2View& ws2, const std::string& png_path,
                   const PreviewOptions& options = {}, WorkerPool* workers = nullptr);
// The same for a file on disk, checked as Ws2Reader checks it.
void write_preview(const std::string& ws2_path, const std::string& png_path,
                   const PreviewOptions& options = {}, WorkerPool* workers = nullptr);

}  // namespace fseq2ws2
