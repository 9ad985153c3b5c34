#pragma once
// What the conversion run needs of whatever drives it: the window, the console tool or a test.
// The run talks to the outside through these operations only.
#include <cstdint>
#include <string>
#include <string_view>

#include "fseq2ws2/formats/ws2_power.h"

namespace fseq2ws2 {

// The seven form values exactly as typed or chosen; the run trims and converts them itself.
struct Settings {
  std::string fseq_path;
  std::string xml_path;
  std::string num_leds = "629";
  std::string frame_count_override = "0";
  std::string color_order = "RGB";
  std::string segments;
  bool auto_zero = true;
  // The console tool's options beyond the form; the window leaves them as they are.
  double ma_per_channel = default_ma_per_channel;  // a channel's current at 255, for the report
  bool preview = false;                            // a picture of each WS2 file beside it
  // A cap on the peak frame's current, the palette dimmed to keep to it; 0: none.
  double max_current_ma = 0;
  // The show resampled to this frame time in milliseconds; 0: its frames as the file has them.
  std::uint32_t step_ms = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  virtual Settings read_settings() = 0;
  virtual void clear_log() = 0;
  // Appends a line break and then the text, keeps the end in view and lets pending events run.
  virtual void log_msg(std::string_view text) = 0;
  // Both accept any value, 0 and negative ones included.
  virtual void set_progress_maximum(std::int64_t maximum) = 0;
  virtual void set_progress_value(std::int64_t value) = 0;
  virtual void refresh() = 0;
  // Modal boxes: return once the user has closed them.
  virtual void show_error(std::string_view title, std::string_view text) = 0;
  virtual void show_warning(std::string_view title, std::string_view text) = 0;
  virtual void show_info(std::string_view title, std::string_view text) = 0;

  // True once whoever drives the run has gone away (the window was closed during a refresh):
  // the run then stops without writing any further file and without touching the host again.
  virtual bool abandoned() const { return false; }
};

}  // namespace fseq2ws2
