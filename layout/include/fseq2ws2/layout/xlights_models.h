#pragma once
// The models of an xLights layout file (xlights_rgbeffects.xml) as they are written, and the
// records of the channel intervals that placing them gives. Every `model` element below the
// root, at any depth and in document order, is a model; nothing else in the file is read.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fseq2ws2 {

// One channel interval of a placed model. Channels are 1-based, as in the layout file; a model
// with per-string start channels or holes in its node numbers has several.
//
// Widths: every number is a signed 64-bit value. Attribute values beyond 64 bits saturate in the
// whole-number reader, and `channel_count` and `end_channel` saturate at INT64_MAX instead of
// overflowing. Saturation never changes a result: a channel at or past 2^63 - 1 lies beyond the
// end of any file, so such a model is black in every frame and borders no examinable dead zone,
// whatever its exact position.
struct ModelRecord {
  std::string name;
  std::int64_t start_channel = 1;  // at least 1
  std::int64_t pixel_count = 0;    // at least 1: nodes of this interval
  std::int64_t channel_count = 0;  // pixel_count * channels per node
  std::int64_t end_channel = 0;    // start_channel + channel_count - 1, inclusive
  bool operator==(const ModelRecord&) const = default;
};

// A record for `pixel_count` nodes of `channels_per_node` channels from `start_channel` on (all
// at least 1), with the derived fields saturated as described above.
ModelRecord make_model_record(std::string name, std::int64_t start_channel,
                              std::int64_t pixel_count, std::int64_t channels_per_node = 3);

// One `model` element's attributes as written.
struct LayoutElement {
  std::vector<std::pair<std::string, std::string>> attributes;
  // Null when the element has no attribute of that exact name.
  const std::string* attribute(std::string_view key) const;
};

struct LayoutModel {
  std::string name;  // "Unnamed" when the attribute is missing
  std::uint64_t line = 0;
  std::uint64_t byte = 0;  // where its start tag begins in the file
  LayoutElement element;
  // The attributes of its ControllerConnection child: how the controller port drives it.
  LayoutElement connection;
};

struct LayoutFile {
  std::string path;
  std::vector<LayoutModel> models;  // document order
};

// Reads every `model` element. Throws Error("Ошибка парсинга XML: ...") when the file cannot be
// read, the document is not well-formed (the reason names line and column), or in any model,
// kept later or not, the StartChannel fits none of xLights' forms or parm2 is no whole number.
LayoutFile read_layout_file(const std::string& xml_path);

// The channel intervals of the models that become LEDs (RGB pixel models), placed through the
// networks file beside the layout when there is one, sorted by start channel with document order
// kept among equal starts. Fails as read_layout_file does.
std::vector<ModelRecord> parse_xlights_models(const std::string& xml_path);

}  // namespace fseq2ws2
