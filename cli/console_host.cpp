/*
 * Shows a run's log, boxes and progress bar on two streams that may share one terminal. The
 * progress setters store numbers, and the bar is painted only in refresh(). Log lines and boxes
 * wipe the bar first, so that their text does not land on the bar's line.
 */
#include "console_host.h"

#include <algorithm>
#include <ostream>
#include <string>

namespace fseq2ws2 {

ConsoleHost::ConsoleHost(std::ostream& out, std::ostream& err, bool show_progress)
    : out_(out), err_(err), show_progress_(show_progress) {}

void ConsoleHost::clear_bar() {
  if (!bar_shown_) return;
  // Back to column one, then the ANSI code that erases to the line's end.
  err_ << "\r\033[K" << std::flush;
  bar_shown_ = false;
}

void ConsoleHost::log_msg(std::string_view text) {
  clear_bar();
  out_ << text << '\n' << std::flush;
}

void ConsoleHost::set_progress_maximum(std::int64_t maximum) { maximum_ = maximum; }

void ConsoleHost::set_progress_value(std::int64_t value) {
  value_ = value;
  if (value == 0) clear_bar();
}

void ConsoleHost::refresh() {
  if (!show_progress_ || maximum_ <= 0) return;
  constexpr int width = 40;
  const std::int64_t v = std::clamp<std::int64_t>(value_, 0, maximum_);
  // Value 50 of 200 fills 50 * 40 / 200 = 10 cells and shows 25%.
  const int filled = static_cast<int>(v * width / maximum_);
  err_ << "\r[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] "
       << v * 100 / maximum_ << "%" << std::flush;
  bar_shown_ = true;
}

void ConsoleHost::box(std::string_view kind, std::string_view title, std::string_view text) {
  clear_bar();
  out_ << std::flush;
  err_ << kind << ": " << title << '\n' << text << "\n\n" << std::flush;
}

void ConsoleHost::show_error(std::string_view title, std::string_view text) {
  box("error", title, text);
}
void ConsoleHost::show_warning(std::string_view title, std::string_view text) {
  box("warning", title, text);
}
void ConsoleHost::show_info(std::string_view title, std::string_view text) {
  box("info", title, text);
}

}  // namespace fseq2ws2
