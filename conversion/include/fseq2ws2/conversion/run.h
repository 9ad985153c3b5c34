#pragma once
// The conversion run: settings in, WS2 files out, everything reported through the host.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "fseq2ws2/conversion/host.h"
#include "fseq2ws2/conversion/layout_hook.h"
#include "fseq2ws2/conversion/run_request.h"

namespace fseq2ws2 {

struct WrittenFile {
  std::string path;
  std::uint64_t size = 0;  // bytes
};

// What a run came to. A run succeeds when it has shown its closing box; otherwise `failure`
// holds the text of the error box it ended with (which may be empty, as an exception's text
// can be), or the run was abandoned by its host.
struct RunOutcome {
  std::vector<WrittenFile> files;  // in segment order, also those written before a failure
  std::string failure;             // empty on success and when abandoned
  bool completed = false;          // the closing box was shown
  bool abandoned = false;          // the host went away before the end
  bool succeeded() const { return completed && !abandoned; }
};

// Never throws: every failure ends in the failure path (log line, trace on `trace_out`, error
// box) and in the outcome. `layout` is the layout-protection stage; without one, a given layout
// file is ignored as if none had been named.
RunOutcome convert(Host& host, const LayoutStage* layout, std::ostream& trace_out);

// The same for a request already read: the host's settings are not asked for.
RunOutcome convert(Host& host, RunRequest request, const LayoutStage* layout,
                   std::ostream& trace_out);

}  // namespace fseq2ws2
