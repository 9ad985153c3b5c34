#pragma once
// A host that records every operation of a run in order, so a test can assert a whole run:
// its log, its boxes and its progress values.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fseq2ws2/conversion/host.h"

namespace fseq2ws2::testing {

struct Event {
  enum Kind { clear, log, maximum, value, refresh, error, warning, info } kind;
  std::string title;  // boxes
  std::string text;   // log lines and boxes
  std::int64_t number = 0;
  bool operator==(const Event&) const = default;
};

class RecordingHost : public Host {
 public:
  Settings settings;
  std::vector<Event> events;
  std::string log_text = "initial";  // what a log area would hold
  // Called after every recorded operation; lets a test act in the middle of a run.
  std::function<void(const Event&)> on_event;
  bool gone = false;

  Settings read_settings() override { return settings; }
  void clear_log() override;
  void log_msg(std::string_view text) override;
  void set_progress_maximum(std::int64_t maximum) override;
  void set_progress_value(std::int64_t value) override;
  void refresh() override;
  void show_error(std::string_view title, std::string_view text) override;
  void show_warning(std::string_view title, std::string_view text) override;
  void show_info(std::string_view title, std::string_view text) override;
  bool abandoned() const override { return gone; }

  // Convenience views of the record.
  std::vector<std::string> log_lines() const;  // log_msg texts in order
  std::vector<Event> boxes() const;            // error, warning and info events in order
  std::int64_t last_progress_value() const;    // -1 when never set
  int refresh_count() const;

 private:
  void record(Event e);
};

// A host whose form names the file at `path` with these texts; the rest as the window starts.
RecordingHost host_for(const std::string& path, const std::string& leds = "10",
                       const std::string& frames = "0", const std::string& segments = "");

}  // namespace fseq2ws2::testing
