#pragma once
// Placing the models of a layout file in the channel space as xLights does: every StartChannel
// form resolved (references to other models in any order, controllers, universes and outputs of
// the networks file), node counts and channels per node by model type, per-string start channels
// and holes in custom models giving several intervals for one model.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fseq2ws2/layout/networks.h"
#include "fseq2ws2/layout/wiring.h"
#include "fseq2ws2/layout/xlights_models.h"

namespace fseq2ws2 {

struct PlacedModel {
  std::string name;
  std::string type;  // DisplayAs as written; empty when the file gives none
  std::int64_t nodes = 0;
  std::int64_t channels_per_node = 3;
  bool rgb_pixels = true;  // its nodes become LEDs
  std::string kind;        // what the nodes are when they are not RGB pixels
  // The colour order its channels are stored in when it is not the form's ("GRB" for "GRB
  // Nodes"); empty for "RGB Nodes" and models without a string type.
  std::string node_order;
  Wiring wiring;                       // its ControllerConnection
  std::vector<ModelRecord> intervals;  // node order; empty when the model is not placed
  std::int64_t first_channel = 0;      // lowest channel of the intervals, 0 when not placed
  std::int64_t last_channel = 0;       // highest channel, inclusive
  // The controller the start channel names ("!Name:N"), else the networks file's controller
  // that holds the first channel.
  std::string controller;
  // Why the model is not placed; empty when it is. `quiet` reasons (no nodes, a start channel
  // of 0 or below written as a plain number) are the layout's own way of leaving a model out
  // and are not worth a word in the log.
  std::string skipped;
  bool quiet = false;

  bool placed() const { return !intervals.empty(); }
};

struct Placement {
  std::vector<PlacedModel> models;  // document order
  // Set when the networks file was wanted but could not be had; the reason says why.
  std::string networks_problem;
  std::optional<Networks> networks;

  // Intervals of the models that become LEDs: models by first channel (document order among
  // equal ones), each model's intervals in node order. The pixel map takes them in this order.
  std::vector<ModelRecord> pixel_records() const;
  // Intervals of every placed model, LEDs or not, sorted by start channel (document order among
  // equal starts): the channels between them are the dead zones.
  std::vector<ModelRecord> occupied_records() const;
  // Leaves only the models whose first channel lies on that controller; the others are marked
  // as skipped. False when the networks file has no controller of that name.
  bool keep_controller(const std::string& controller);
};

// Places the models of `file`, reading the networks file beside it when it exists.
Placement place_models(const LayoutFile& file);

// The same with the networks given (null: there is none; `networks_problem` says why).
Placement place_models(const LayoutFile& file, const Networks* networks,
                       const std::string& networks_problem);

}  // namespace fseq2ws2
