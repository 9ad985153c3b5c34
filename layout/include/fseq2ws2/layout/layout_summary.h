#pragma once
// The few lines that tell a user what placing the layout gave, beyond the models that became
// LEDs: the models left out of the strip because their nodes are no RGB pixels, and the models
// that could not be placed, with why. A layout in which every model became LEDs gets no line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fseq2ws2/layout/placement.h"
#include "fseq2ws2/layout/strip.h"

namespace fseq2ws2 {

// "1 модель", "2 модели", "5 моделей": the Russian form of the noun that goes with a count.
std::string_view plural_form(std::int64_t count, std::string_view one, std::string_view few,
                             std::string_view many);

// The log lines for `placement`; `controller` is the controller the run keeps, or empty.
std::vector<std::string> placement_summary(const Placement& placement,
                                           const std::string& controller);

// The lines on how the strip's first `num_leds` LEDs are shown: models read in their own colour
// order, the port settings applied (or, with `wiring` off, left alone), and models whose
// channels lie past the file's `channel_count`, whose LEDs stay black there. None when there is
// nothing to tell.
std::vector<std::string> strip_summary(const Placement& placement, const Strip& strip,
                                       std::int64_t num_leds, std::uint64_t channel_count,
                                       bool wiring);

// Models that became LEDs.
std::int64_t strip_model_count(const Placement& placement);

// Why the load fails when not one model became LEDs though the layout has models worth placing;
// empty when the load stands.
std::string placement_failure(const Placement& placement, const std::string& controller);

}  // namespace fseq2ws2
