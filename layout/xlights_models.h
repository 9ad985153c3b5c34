#pragma once
// Where each model of an xLights layout file (xlights_rgbeffects.xml) lies in the channel space
// of an FSEQ frame. Only the `model` elements and their `name`, `StartChannel` and `parm2`
// attributes are read; everything else in the file is ignored.
#include <cstdint>
#include <string>
#include <vector>

namespace fseq2ws2 {

// One kept `model` element. Channels are 1-based, as in the layout file.
//
// Widths: every number is a signed 64-bit value. Attribute values beyond 64 bits saturate in the
// whole-number reader, and `channel_count` and `end_channel` saturate at INT64_MAX instead of
// overflowing. Saturation never changes a result: a channel at or past 2^63 - 1 lies beyond the
// end of any file, so such a model is black in every frame and borders no examinable dead zone,
// whatever its exact position.
struct ModelRecord {
  std::string name;
  std::int64_t start_channel = 1;  // at least 1
  std::int64_t pixel_count = 0;    // at least 1
  std::int64_t channel_count = 0;  // pixel_count * 3
  std::int64_t end_channel = 0;    // start_channel + channel_count - 1, inclusive
  bool operator==(const ModelRecord&) const = default;
};

// A record for a model starting at `start_channel` with `pixel_count` pixels (both at least 1),
// with the derived fields saturated as described above.
ModelRecord make_model_record(std::string name, std::int64_t start_channel,
                              std::int64_t pixel_count);

// Reads every `model` element below the root element, in document order, nested ones included,
// skips those with a pixel count or start channel of 0 or less, and sorts the rest by start
// channel, keeping document order among equal starts.
// Throws Error("Ошибка парсинга XML: ...") when the file cannot be read, the document is not
// well-formed (the reason names line and column), or an attribute value is no whole number in
// any `model` element, kept or not. Nothing is returned in part.
std::vector<ModelRecord> parse_xlights_models(const std::string& xml_path);

}  // namespace fseq2ws2
