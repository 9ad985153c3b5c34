#include "xlights_models.h"

#include <fmt/format.h>

#include <cstring>

#include "channel_math.h"
#include "error.h"
#include "placement.h"
#include "start_channel.h"
#include "whole_number.h"
#include "xml_reader.h"

namespace fseq2ws2 {

namespace {

constexpr char kLoadFailure[] = "Ошибка парсинга XML: {}";
constexpr char kDefaultName[] = "Unnamed";

// clang-format off
constexpr char kNotANumber[] = "значение «{}» атрибута {} (модель «{}», строка {}) не является целым числом";
constexpr char kNotAStartChannel[] = "значение «{}» атрибута StartChannel (модель «{}», строка {}) не подходит ни под одну из форм номера канала xLights";
// clang-format on

class LayoutBuilder {
 public:
  std::string element(const XmlElement& e) {
    // Children belong to the innermost open model; elements deeper than that are not read.
    while (!open_.empty() && open_.back().depth >= e.depth) open_.pop_back();
    if (e.depth == 0) return {};
    if (e.name == "model") return add_model(e);
    if (!open_.empty() && open_.back().depth + 1 == e.depth) {
      LayoutElement child;
      child.name = std::string(e.name);
      copy_attributes(e.attributes, child);
      file_.models[open_.back().index].children.push_back(std::move(child));
    }
    return {};
  }

  LayoutFile take() { return std::move(file_); }

 private:
  struct Open {
    int depth;
    std::size_t index;
  };

  static void copy_attributes(const XmlAttributes& atts, LayoutElement& into) {
    atts.for_each([&](std::string_view key, const char* value) {
      into.attributes.emplace_back(std::string(key), value);
    });
  }

  std::string add_model(const XmlElement& e) {
    LayoutModel m;
    const char* name = e.attributes.find("name");
    m.name = name != nullptr ? name : kDefaultName;
    m.line = e.line;
    // StartChannel before parm2: a bad value fails the load even in a model that would be
    // skipped, and the first bad value in reading order is the one reported.
    const char* start = e.attributes.find("StartChannel");
    if (start != nullptr && !parse_start_channel(start)) {
      const bool plain = std::strchr(start, ':') == nullptr;
      return plain
                 ? fmt::format(kNotANumber, shorten(start), "StartChannel", shorten(m.name), e.line)
                 : fmt::format(kNotAStartChannel, shorten(start), shorten(m.name), e.line);
    }
    const char* parm2 = e.attributes.find("parm2");
    if (parm2 != nullptr && !try_parse_whole_number(parm2)) {
      return fmt::format(kNotANumber, shorten(parm2), "parm2", shorten(m.name), e.line);
    }
    copy_attributes(e.attributes, m.element);
    open_.push_back({e.depth, file_.models.size()});
    file_.models.push_back(std::move(m));
    return {};
  }

  LayoutFile file_;
  std::vector<Open> open_;
};

}  // namespace

const std::string* LayoutElement::attribute(std::string_view key) const {
  for (const auto& [k, v] : attributes) {
    if (k == key) return &v;
  }
  return nullptr;
}

ModelRecord make_model_record(std::string name, std::int64_t start_channel,
                              std::int64_t pixel_count, std::int64_t channels_per_node) {
  ModelRecord r;
  r.name = std::move(name);
  r.start_channel = start_channel;
  r.pixel_count = pixel_count;
  r.channel_count = saturating_mul(pixel_count, channels_per_node);
  r.end_channel = saturating_add(start_channel, r.channel_count - 1);
  return r;
}

LayoutFile read_layout_file(const std::string& xml_path) {
  LayoutBuilder builder;
  try {
    read_xml_file(xml_path, [&](const XmlElement& e) { return builder.element(e); });
  } catch (const Error& e) {
    throw Error(fmt::format(kLoadFailure, e.what()));
  }
  LayoutFile file = builder.take();
  file.path = xml_path;
  return file;
}

std::vector<ModelRecord> parse_xlights_models(const std::string& xml_path) {
  const Placement placement = place_models(read_layout_file(xml_path));
  return placement.pixel_records();
}

}  // namespace fseq2ws2
