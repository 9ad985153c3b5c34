#pragma once
// A show folder in a temporary directory: a layout file and, when a test gives one, the networks
// file beside it, read and placed as the program does.
#include <string>

#include "fseq2ws2/layout/networks.h"
#include "fseq2ws2/layout/placement.h"
#include "fseq2ws2/layout/xlights_models.h"
#include "fseq_builder.h"

namespace fseq2ws2::testing {

class ShowFolder {
 public:
  // `models`: the `model` elements, written inside <xrgb><models>.
  std::string write_layout(const std::string& models) const {
    const std::string path = dir_.file("xlights_rgbeffects.xml");
    write_file(path, "<?xml version=\"1.0\"?>\n<xrgb><models>" + models + "</models></xrgb>\n");
    return path;
  }
  std::string write_networks(const std::string& xml) const {
    const std::string path = dir_.file(networks_file_name);
    write_file(path, "<?xml version=\"1.0\"?>\n" + xml + "\n");
    return path;
  }
  // No networks file is written when `networks` is empty.
  Placement place(const std::string& models, const std::string& networks = "") const {
    if (!networks.empty()) write_networks(networks);
    return place_models(read_layout_file(write_layout(models)));
  }

 private:
  TempDir dir_;
};

inline const PlacedModel* find_model(const Placement& p, const std::string& name) {
  for (const PlacedModel& m : p.models)
    if (m.name == name) return &m;
  return nullptr;
}

}  // namespace fseq2ws2::testing
