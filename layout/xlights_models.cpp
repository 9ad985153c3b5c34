#include "fseq2ws2/layout/xlights_models.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "channel_math.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/system.h"
#include "fseq2ws2/base/whole_number.h"
#include "fseq2ws2/base/worker_pool.h"
#include "fseq2ws2/layout/placement.h"
#include "start_channel.h"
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
    if (e.depth == 0) return {};
    // Only start tags come in: a model is open until an element at its depth or above starts.
    while (!open_.empty() && open_.back().depth >= e.depth) open_.pop_back();
    if (e.name == "model") {
      std::string failure = add_model(e);
      if (failure.empty()) open_.push_back({e.depth, file_.models.size() - 1});
      return failure;
    }
    if (e.name == "ControllerConnection" && !open_.empty() && open_.back().depth + 1 == e.depth) {
      LayoutElement& connection = file_.models[open_.back().index].connection;
      if (connection.attributes.empty()) copy_attributes(e.attributes, connection);
    }
    return {};
  }

  LayoutFile take() { return std::move(file_); }

 private:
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
    m.byte = e.byte;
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
    file_.models.push_back(std::move(m));
    return {};
  }

  struct Open {
    int depth;
    std::size_t index;
  };
  std::vector<Open> open_;
  LayoutFile file_;
};

// Below this size one pass is quick enough; above it the pieces pay for their threads.
constexpr std::uintmax_t kPiecesFrom = 1 << 20;

std::size_t count_lines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// True when nothing in the document could change how a piece cut out of it reads: no document
// type (entities), comments, CDATA sections or processing instructions, in which "<model" might
// stand as text; no namespaces, which only the root might declare; UTF-8 throughout.
bool plain_enough_for_pieces(std::string_view text) {
  std::string_view body = text;
  if (body.substr(0, 5) == "<?xml") {
    const std::size_t end = body.find("?>");
    if (end == std::string_view::npos) return false;
    std::string decl(body.substr(0, end));
    std::transform(decl.begin(), decl.end(), decl.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const std::size_t enc = decl.find("encoding");
    if (enc != std::string::npos && decl.find("utf-8", enc) == std::string::npos) return false;
    body = body.substr(end + 2);
  } else if (!body.empty() && static_cast<unsigned char>(body[0]) >= 0xFE) {
    return false;  // a UTF-16 byte order mark
  }
  return body.find("<!") == std::string_view::npos && body.find("<?") == std::string_view::npos &&
         body.find("xmlns") == std::string_view::npos;
}

std::vector<std::size_t> model_tags(std::string_view text) {
  std::vector<std::size_t> at;
  for (std::size_t p = text.find("<model"); p != std::string_view::npos;
       p = text.find("<model", p + 6)) {
    const char next = p + 6 < text.size() ? text[p + 6] : '\0';
    if (next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/' || next == '>') {
      at.push_back(p);
    }
  }
  return at;
}

// Large layouts are mostly one long run of sibling `model` elements, and expat reads attribute-
// heavy markup at a few tens of megabytes a second: the run is cut at model start tags into
// pieces that are read on every core, each as a document of its own, while the rest of the file
// (what comes before the run and its last piece) is read as one document, which proves it well-
// formed around the pieces. Any doubt or failure gives nullopt, and the one-pass reader, whose
// answers (failure texts included) this must match, reads the file instead.
std::optional<LayoutFile> read_in_pieces(const std::string& text) {
  if (!plain_enough_for_pieces(text)) return std::nullopt;
  const std::vector<std::size_t> tags = model_tags(text);
  constexpr std::size_t kModelsPerPiece = 32;
  if (tags.size() < 4 * kModelsPerPiece) return std::nullopt;
  const unsigned workers = usable_cores();
  const std::size_t wanted = std::min<std::size_t>(4 * workers, tags.size() / kModelsPerPiece);
  // Piece boundaries at model tags, evenly spread by bytes; the last tag starts the tail.
  std::vector<std::size_t> cuts{tags.front()};
  const std::size_t span = tags.back() - tags.front();
  for (std::size_t j = 1; j < wanted; ++j) {
    const std::size_t goal = tags.front() + span / wanted * j;
    const std::size_t cut = *std::lower_bound(tags.begin(), tags.end(), goal);
    if (cut > cuts.back() && cut < tags.back()) cuts.push_back(cut);
  }
  cuts.push_back(tags.back());
  const std::size_t pieces = cuts.size() - 1;

  struct Piece {
    LayoutFile file;
    std::size_t lines = 0;
    bool ok = false;
  };
  std::vector<Piece> read(pieces + 1);  // the last one is the rest of the document
  WorkerPool pool(workers);
  pool.run(pieces + 1, pool.size(), [&](std::size_t j) {
    LayoutBuilder builder;
    const auto handler = [&](const XmlElement& e) { return builder.element(e); };
    try {
      if (j < pieces) {
        const std::string_view piece =
            std::string_view(text).substr(cuts[j], cuts[j + 1] - cuts[j]);
        std::string doc;
        doc.reserve(piece.size() + 7);
        doc.append("<r>").append(piece).append("</r>");
        parse_xml_text(doc, handler);
        read[j].lines = count_lines(piece);
      } else {
        std::string doc = text.substr(0, cuts.front());
        doc.append(text, cuts.back(), std::string::npos);
        parse_xml_text(doc, handler);
      }
      read[j].file = builder.take();
      read[j].ok = true;
    } catch (const Error&) {
      // The one-pass reader will say what is wrong, and where.
    }
  });
  for (const Piece& p : read) {
    if (!p.ok) return std::nullopt;
  }
  // Models of the rest of the document stand before the pieces or after them; line numbers
  // are moved by the lines of what was cut out before them.
  LayoutFile file;
  std::vector<LayoutModel>& rest = read[pieces].file.models;
  std::size_t line_offset = count_lines(std::string_view(text).substr(0, cuts.front()));
  auto rest_it = rest.begin();
  // The tail document's byte positions after the first cut belong to the tail.
  std::size_t tail_models = 0;
  for (const LayoutModel& m : rest) tail_models += m.byte >= cuts.front() ? 1 : 0;
  const std::size_t head_models = rest.size() - tail_models;
  for (std::size_t i = 0; i < head_models; ++i) file.models.push_back(std::move(*rest_it++));
  for (std::size_t j = 0; j < pieces; ++j) {
    for (LayoutModel& m : read[j].file.models) {
      m.line += line_offset;
      m.byte = m.byte - 3 + cuts[j];  // past the "<r>" the piece was wrapped in
      file.models.push_back(std::move(m));
    }
    line_offset += read[j].lines;
  }
  for (; rest_it != rest.end(); ++rest_it) {
    rest_it->line += line_offset - count_lines(std::string_view(text).substr(0, cuts.front()));
    rest_it->byte = rest_it->byte - cuts.front() + cuts.back();
    file.models.push_back(std::move(*rest_it));
  }
  return file;
}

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
  std::error_code ec;
  const std::filesystem::path path = sys::to_path(xml_path);
  if (std::filesystem::is_regular_file(path, ec) &&
      std::filesystem::file_size(path, ec) >= kPiecesFrom && !ec) {
    std::ifstream in(path, std::ios::binary);
    std::string text(std::filesystem::file_size(path, ec), '\0');
    if (!ec && in.read(text.data(), static_cast<std::streamsize>(text.size())) &&
        in.gcount() == static_cast<std::streamsize>(text.size())) {
      if (std::optional<LayoutFile> file = read_in_pieces(text)) {
        file->path = xml_path;
        return std::move(*file);
      }
    }
  }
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
