/*
 * Connects a conversion run to the window: form fields go out as UTF-8 strings, while log lines,
 * progress and boxes come back in as QString. Output calls ask abandoned() first and do nothing
 * once the window is gone. Progress is kept as a maximum and a value, and a change to either
 * redraws the bar from both. refresh() hands control to Qt's event queue, so the window's state
 * can differ before and after it.
 */
#include "window_host.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QWidget>
#include <algorithm>
#include <limits>

#include "converter_app.h"

namespace fseq2ws2 {

namespace {
QString from_utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
std::string to_utf8(const QString& text) { return text.toStdString(); }
}  // namespace

WindowHost::WindowHost(FSEQConverterApp& app)
    : app_(app), root_(app.root()), root_was_shown_(app.root() && app.root()->isVisible()) {}

// QPointer turns null when the widget is destroyed, so that test must come before root_ is
// dereferenced. A window that was not visible at construction counts as abandoned only through
// destruction, which lets a run work on a window never shown.
bool WindowHost::abandoned() const {
  return root_.isNull() || (root_was_shown_ && !root_->isVisible());
}

Settings WindowHost::read_settings() {
  Settings s;
  s.fseq_path = to_utf8(app_.fseq_path());
  s.xml_path = to_utf8(app_.xml_path());
  s.num_leds = to_utf8(app_.num_leds());
  s.frame_count_override = to_utf8(app_.frame_count_override());
  s.color_order = to_utf8(app_.color_order());
  s.segments = to_utf8(app_.segments());
  s.auto_zero = app_.auto_zero();
  return s;
}

void WindowHost::clear_log() {
  if (abandoned() || !app_.log()) return;
  app_.log()->clear();
}

void WindowHost::log_msg(std::string_view text) {
  if (abandoned()) return;
  app_.log_msg(from_utf8(text));
}

void WindowHost::set_progress_maximum(std::int64_t maximum) {
  maximum_ = maximum;
  show_progress();
}

void WindowHost::set_progress_value(std::int64_t value) {
  value_ = value;
  show_progress();
}

// QProgressBar counts in int and shows a busy indicator for an empty range, so the run's 64-bit
// values are scaled into int range, and a maximum of 0 or below shows an empty bar instead.
void WindowHost::show_progress() {
  if (abandoned() || !app_.progress()) return;
  QProgressBar& bar = *app_.progress();
  if (maximum_ <= 0) {
    bar.setRange(0, 1);
    bar.setValue(0);
    return;
  }
  // The added 1 rounds the divisor up so the range fits an int. For a maximum of 5000000000 the
  // quotient is 2, the scale 3 and the range ends at 1666666666; a value of 2500000000 shows as
  // 833333333. Small maxima get scale 1 and stay exact.
  const std::int64_t scale = maximum_ / std::numeric_limits<int>::max() + 1;
  bar.setRange(0, static_cast<int>(maximum_ / scale));
  // Clamping comes before the division and the cast, so a value below zero or past the maximum
  // lands on an end of the bar.
  bar.setValue(static_cast<int>(std::clamp<std::int64_t>(value_, 0, maximum_) / scale));
}

void WindowHost::refresh() {
  if (abandoned()) return;
  QCoreApplication::processEvents();
}

void WindowHost::box(QMessageBox::Icon icon, std::string_view title, std::string_view text) {
  if (abandoned()) return;
  app_.dialogs.message(root_, icon, from_utf8(title), from_utf8(text));
}

void WindowHost::show_error(std::string_view title, std::string_view text) {
  box(QMessageBox::Critical, title, text);
}
void WindowHost::show_warning(std::string_view title, std::string_view text) {
  box(QMessageBox::Warning, title, text);
}
void WindowHost::show_info(std::string_view title, std::string_view text) {
  box(QMessageBox::Information, title, text);
}

}  // namespace fseq2ws2
