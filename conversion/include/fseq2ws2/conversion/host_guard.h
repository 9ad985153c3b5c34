#pragma once
// The one guard between a run and its host. The window lets events through during the run's
// calls, so the user can close it in the middle; every call of the run, and of the stages it
// hands the host to, passes through here, and the first call after which the host has gone away
// ends the run by HostAbandoned: nothing further is written and the host is not touched again.
#include "fseq2ws2/conversion/host.h"

namespace fseq2ws2 {

// Thrown when the host has gone away; the run unwinds without touching the host again.
struct HostAbandoned {};

class HostGuard final : public Host {
 public:
  explicit HostGuard(Host& host) : host_(host) {}

  Settings read_settings() override {
    Settings s = host_.read_settings();
    check();
    return s;
  }
  void clear_log() override {
    host_.clear_log();
    check();
  }
  void log_msg(std::string_view text) override {
    host_.log_msg(text);
    check();
  }
  void set_progress_maximum(std::int64_t maximum) override {
    host_.set_progress_maximum(maximum);
    check();
  }
  void set_progress_value(std::int64_t value) override {
    host_.set_progress_value(value);
    check();
  }
  void refresh() override {
    host_.refresh();
    check();
  }
  void show_error(std::string_view title, std::string_view text) override {
    host_.show_error(title, text);
    check();
  }
  void show_warning(std::string_view title, std::string_view text) override {
    host_.show_warning(title, text);
    check();
  }
  void show_info(std::string_view title, std::string_view text) override {
    host_.show_info(title, text);
    check();
  }
  bool abandoned() const override { return host_.abandoned(); }

  void check() const {
    if (host_.abandoned()) throw HostAbandoned{};
  }

 private:
  Host& host_;
};

}  // namespace fseq2ws2
