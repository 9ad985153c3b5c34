#include "controller_choice.h"

#include <fmt/format.h>

#include <exception>

#include "fseq2ws2/layout/placement.h"
#include "fseq2ws2/layout/strip.h"

namespace fseq2ws2 {

std::vector<ControllerPixels> layout_controllers(const std::string& xml_path) {
  Placement placement;
  try {
    placement = place_models(read_layout_file(xml_path));
  } catch (const std::exception&) {
    // The run reads the file again and tells what is wrong with it; the form just offers no
    // choice.
    return {};
  }
  std::vector<ControllerPixels> found;
  if (!placement.networks) return found;
  for (const NetworkController& c : placement.networks->controllers) {
    // A name given twice is one choice: keeping a controller keeps every model of that name.
    bool seen = false;
    for (const ControllerPixels& f : found) seen = seen || f.name == c.name;
    if (seen) continue;
    Placement own = placement;
    if (!own.keep_controller(c.name)) continue;
    std::int64_t pixels = 0;
    // As the run lays it, port settings applied.
    for (const StripModel& m : lay_strip(own, true).models) pixels += m.led_count;
    if (pixels > 0) found.push_back({c.name, pixels});
  }
  return found;
}

std::string controller_choice_text(const ControllerPixels& controller) {
  return fmt::format("{} — {} пикс.", controller.name, controller.pixels);
}

}  // namespace fseq2ws2
