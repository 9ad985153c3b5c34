/*
 * Turns a run's output calls into Events appended to one list, which the query methods then scan.
 * Log calls also update a running text, and do so before recording, so a callback sees both in
 * step. No method here removes events, so the queries cover everything recorded so far, across log
 * clears too.
 */
#include "recording_host.h"

namespace fseq2ws2::testing {

// The event is stored before the callback runs, so the callback finds it last in `events`. An
// empty on_event is skipped.
void RecordingHost::record(Event e) {
  events.push_back(e);
  if (on_event) on_event(events.back());
}

void RecordingHost::clear_log() {
  log_text.clear();
  record({Event::clear, {}, {}, 0});
}
void RecordingHost::log_msg(std::string_view text) {
  // The line break comes first: after a clear, logging a and then b leaves "\na\nb".
  log_text += '\n';
  log_text += text;
  record({Event::log, {}, std::string(text), 0});
}
void RecordingHost::set_progress_maximum(std::int64_t maximum) {
  record({Event::maximum, {}, {}, maximum});
}
void RecordingHost::set_progress_value(std::int64_t value) {
  record({Event::value, {}, {}, value});
}
void RecordingHost::refresh() { record({Event::refresh, {}, {}, 0}); }
void RecordingHost::show_error(std::string_view title, std::string_view text) {
  record({Event::error, std::string(title), std::string(text), 0});
}
void RecordingHost::show_warning(std::string_view title, std::string_view text) {
  record({Event::warning, std::string(title), std::string(text), 0});
}
void RecordingHost::show_info(std::string_view title, std::string_view text) {
  record({Event::info, std::string(title), std::string(text), 0});
}

std::vector<std::string> RecordingHost::log_lines() const {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.kind == Event::log) out.push_back(e.text);
  return out;
}
std::vector<Event> RecordingHost::boxes() const {
  std::vector<Event> out;
  for (const auto& e : events)
    if (e.kind == Event::error || e.kind == Event::warning || e.kind == Event::info)
      out.push_back(e);
  return out;
}
// Searches from the newest event back; a log clear does not reset the result.
std::int64_t RecordingHost::last_progress_value() const {
  for (auto it = events.rbegin(); it != events.rend(); ++it)
    if (it->kind == Event::value) return it->number;
  return -1;
}
int RecordingHost::refresh_count() const {
  int n = 0;
  for (const auto& e : events) n += e.kind == Event::refresh;
  return n;
}

RecordingHost host_for(const std::string& path, const std::string& leds, const std::string& frames,
                       const std::string& segments) {
  RecordingHost h;
  h.settings.fseq_path = path;
  h.settings.num_leds = leds;
  h.settings.frame_count_override = frames;
  h.settings.segments = segments;
  return h;
}

}  // namespace fseq2ws2::testing
