#pragma once
// The settings of a run as the run uses them, read from the form's texts once. The console tool
// names a run's files and checks a batch from the same request the run then converts.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fseq2ws2/base/color_order.h"
#include "fseq2ws2/conversion/host.h"
#include "fseq2ws2/conversion/segments.h"

namespace fseq2ws2 {

// A setting read from its text: its value, or why the text gives none. The why waits for the
// step of the run that needs the value, so that each mistake is told where it always has been:
// the LED count before the show is opened, the frame count once its header is read, the colour
// order at the layout, the cut into controllers after the frames are extracted.
template <class T>
class Parsed {
 public:
  Parsed() = default;
  Parsed(T value) : value_(std::move(value)) {}
  static Parsed failure(std::exception_ptr why) {
    Parsed p;
    p.why_ = std::move(why);
    return p;
  }
  bool ok() const { return value_.has_value(); }
  // The value; throws what the text gave instead.
  const T& get() const {
    if (why_) std::rethrow_exception(why_);
    return *value_;
  }

 private:
  std::optional<T> value_;
  std::exception_ptr why_;
};

struct RunRequest {
  std::string fseq;    // as the system names it (typed_path)
  std::string layout;  // likewise; empty: none named
  Parsed<std::int64_t> num_leds;
  // Empty: as many frames as the header says; else the typed limit (trimmed, for the messages).
  std::optional<Parsed<std::int64_t>> frame_limit;
  std::string frame_text;
  Parsed<ColorOrder> color_order;
  Parsed<std::vector<Segment>> segments;  // over num_leds
  bool auto_zero = true;
  double ma_per_channel = default_ma_per_channel;
  bool preview = false;
  double max_current_ma = 0;
  std::uint32_t step_ms = 0;  // 0: the show's own frames

  // How many files the run writes: one per segment, and one when the cut cannot be made, which
  // the run reports itself.
  std::size_t file_count() const { return segments.ok() ? segments.get().size() : 1; }
  // Those files, in order, beside the show (output_naming.h).
  std::vector<std::string> outputs() const;
};

RunRequest read_request(const Settings& settings);

}  // namespace fseq2ws2
