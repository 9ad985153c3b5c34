/*
 * Turns the typed settings into a run request; text that fails to parse is kept as its exception,
 * so the run meets the error when it uses that value.
 */
#include "fseq2ws2/conversion/run_request.h"

#include "fseq2ws2/base/files.h"
#include "fseq2ws2/base/whole_number.h"
#include "fseq2ws2/conversion/output_naming.h"

namespace fseq2ws2 {

namespace {
// Catches everything, so one bad field does not stop the later ones from being read.
template <class T, class Read>
Parsed<T> parse(Read read) {
  try {
    return Parsed<T>(read());
  } catch (...) {
    return Parsed<T>::failure(std::current_exception());
  }
}
}  // namespace

RunRequest read_request(const Settings& s) {
  RunRequest r;
  r.fseq = typed_path(s.fseq_path);
  r.layout = typed_path(s.xml_path);
  r.num_leds = parse<std::int64_t>([&] { return parse_whole_number(s.num_leds); });
  r.frame_text = std::string(trim(s.frame_count_override));
  // Blank or exactly "0" leaves the limit unset, and the run then takes the header's frame count.
  if (!r.frame_text.empty() && r.frame_text != "0")
    r.frame_limit = parse<std::int64_t>([&] { return parse_whole_number(r.frame_text); });
  r.color_order = parse<ColorOrder>([&] { return parse_color_order(s.color_order); });
  // Must come after num_leds, which the sizes have to add up to; get() is called inside the lambda
  // so that anything it throws is stored too.
  r.segments = parse<std::vector<Segment>>(
      [&] { return parse_segments(trim(s.segments), r.num_leds.get()); });
  r.auto_zero = s.auto_zero;
  r.ma_per_channel = s.ma_per_channel;
  r.preview = s.preview;
  r.max_current_ma = s.max_current_ma;
  r.step_ms = s.step_ms;
  return r;
}

std::vector<std::string> RunRequest::outputs() const {
  return output_paths(output_naming(fseq), file_count());
}

}  // namespace fseq2ws2
