#pragma once
// The advice for xLights users that closes the log of a run whose dead-zone check found data
// between models: how to lay out the models and export the sequence so that nothing hooks.
#include "fseq2ws2/conversion/host.h"

namespace fseq2ws2 {

// Logs the 17 lines of the advice, one log line each.
void log_guidance(Host& host);

}  // namespace fseq2ws2
