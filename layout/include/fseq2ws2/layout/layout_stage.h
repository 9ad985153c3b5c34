#pragma once
// The layout stage as the run sees it: the xLights layout file read, the dead zones checked and
// the pixel map built, with its log lines; plus the guidance block for the end of the run.
#include <string>

#include "fseq2ws2/conversion/layout_hook.h"

namespace fseq2ws2 {

class XlightsLayoutStage : public LayoutStage {
 public:
  // With a controller named, only the models on that controller of the networks file are
  // checked and packed, from LED 0 on.
  // With `wiring` off the port settings of the models' ControllerConnection are left to the
  // controller instead of being baked into the strip.
  explicit XlightsLayoutStage(std::string controller = {}, bool wiring = true)
      : controller_(std::move(controller)), wiring_(wiring) {}

  // Logs the parsing line, then the check's findings or the loaded-models line, and builds the
  // pixel map whether auto_zero is on or off. A failure after the parsing line is logged here
  // and leaves no frame rule; warnings already found stay in the outcome.
  LayoutOutcome run(const LayoutInput& input, HostGuard& host) const override;
  void log_guidance(Host& host) const override;

 private:
  std::string controller_;
  bool wiring_ = true;
};

// The one stage both front ends hand to convert().
const LayoutStage& xlights_layout_stage();

}  // namespace fseq2ws2
