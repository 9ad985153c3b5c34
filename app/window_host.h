#pragma once
// The window operations the conversion run needs, provided by FSEQConverterApp's widgets. One
// host serves one run.
//
// The run holds the window's thread and lets events through only at its refreshes, so the user
// can close the window in the middle of a run. From that moment the host counts as abandoned:
// the run stops writing files, and any operation it still makes is dropped here, so nothing
// touches a window that is gone or shows a box over it.
#include <QMessageBox>
#include <QPointer>
#include <cstdint>

#include "fseq2ws2/conversion/host.h"

class QWidget;

namespace fseq2ws2 {

class FSEQConverterApp;

class WindowHost final : public Host {
 public:
  explicit WindowHost(FSEQConverterApp& app);

  Settings read_settings() override;
  void clear_log() override;
  void log_msg(std::string_view text) override;
  void set_progress_maximum(std::int64_t maximum) override;
  void set_progress_value(std::int64_t value) override;
  void refresh() override;
  void show_error(std::string_view title, std::string_view text) override;
  void show_warning(std::string_view title, std::string_view text) override;
  void show_info(std::string_view title, std::string_view text) override;
  // True once the main window, shown when the run began, has been closed (or destroyed).
  bool abandoned() const override;

 private:
  void show_progress();
  void box(QMessageBox::Icon icon, std::string_view title, std::string_view text);

  FSEQConverterApp& app_;
  QPointer<QWidget> root_;
  bool root_was_shown_;
  std::int64_t maximum_ = 0;
  std::int64_t value_ = 0;
};

}  // namespace fseq2ws2
