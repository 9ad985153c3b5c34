#pragma once
// The placement of a layout as a table a user can hold against xLights' own layout view: one
// model a line with its channels, nodes, channels per node, controller and, for the models that
// are not LEDs of the strip, why not.
#include <string>

#include "fseq2ws2/layout/placement.h"
#include "fseq2ws2/layout/strip.h"

namespace fseq2ws2 {

// Tab-separated, a heading line first; channels 1-based and inclusive, LEDs of the strip 0-based
// and inclusive (null pixels of the port included), port settings as the layout gives them.
std::string placement_listing(const Placement& placement, const Strip& strip);

}  // namespace fseq2ws2
