#pragma once
// The conversion run: settings in, WS2 files out, everything reported through the host.
#include <iosfwd>

#include "host.h"
#include "layout_hook.h"

namespace fseq2ws2 {

// Never throws: every failure ends in the failure path (log line, trace on `trace_out`, error
// box). `layout` is the layout-protection stage; without one, a given layout file is ignored as
// if none had been named.
void convert(Host& host, const LayoutStage* layout, std::ostream& trace_out);

}  // namespace fseq2ws2
