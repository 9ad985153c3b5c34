#pragma once
// The run's side of the host: every operation that can let the window process events is followed
// by a check that the window is still there, so a run whose window was closed stops at once.
#include <string_view>

#include "host.h"

namespace fseq2ws2 {

// Thrown when the host has gone away; the run unwinds without touching the host again.
struct HostAbandoned {};

class RunLog {
 public:
  explicit RunLog(Host& host) : host_(host) {}
  Host& host() { return host_; }
  void log(std::string_view text) {
    host_.log_msg(text);
    check();
  }
  void refresh() {
    host_.refresh();
    check();
  }
  void check() const {
    if (host_.abandoned()) throw HostAbandoned{};
  }

 private:
  Host& host_;
};

}  // namespace fseq2ws2
