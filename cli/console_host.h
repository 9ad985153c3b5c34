#pragma once
// The run behind a terminal: log lines to standard output, message boxes to standard error, and a
// progress bar on standard error when it is a terminal.
#include <cstdint>
#include <iosfwd>

#include "fseq2ws2/conversion/host.h"

namespace fseq2ws2 {

class ConsoleHost : public Host {
 public:
  ConsoleHost(std::ostream& out, std::ostream& err, bool show_progress);

  // The console tool hands each run the request it read once for the whole batch, so a run
  // never asks its host for settings.
  Settings read_settings() override { return {}; }
  void clear_log() override {}
  void log_msg(std::string_view text) override;
  void set_progress_maximum(std::int64_t maximum) override;
  void set_progress_value(std::int64_t value) override;
  void refresh() override;
  void show_error(std::string_view title, std::string_view text) override;
  void show_warning(std::string_view title, std::string_view text) override;
  void show_info(std::string_view title, std::string_view text) override;

 private:
  void box(std::string_view kind, std::string_view title, std::string_view text);
  void clear_bar();

  std::ostream& out_;
  std::ostream& err_;
  bool show_progress_;
  bool bar_shown_ = false;
  std::int64_t maximum_ = 0;
  std::int64_t value_ = 0;
};

}  // namespace fseq2ws2
