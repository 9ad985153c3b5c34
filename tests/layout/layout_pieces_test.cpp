// Large layout files are read in pieces on several cores: the models, their lines and every
// failure text must be what reading the file in one pass gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/layout/xlights_models.h"
#include "fseq_builder.h"

namespace fseq2ws2 {
namespace {

std::string read_text(const std::string& path) {
  const testing::Bytes b = testing::read_file(path);
  return std::string(b.begin(), b.end());
}

// A comment anywhere keeps a file out of the pieces; put right after the declaration, it moves
// no line.
std::string one_pass_twin(const std::string& text) {
  const std::size_t root = text.find("<xrgb");
  return text.substr(0, root) + "<!---->" + text.substr(root);
}

std::string failure_of(const std::string& path) {
  try {
    read_layout_file(path);
  } catch (const Error& e) {
    return e.what();
  }
  return "no failure";
}

// The real show's models, repeated until the file is well past the size at which pieces start.
std::string big_layout(const std::string& real, int copies) {
  const std::size_t open = real.find('>', real.find("<models")) + 1;
  const std::size_t close = real.find("</models>");
  std::string text = real.substr(0, open);
  for (int i = 0; i < copies; ++i) text += real.substr(open, close - open);
  return text + real.substr(close);
}

TEST(LayoutPieces, GiveTheModelsAndLinesOfOnePass) {
  const std::string real =
      read_text(std::string(FSEQ2WS2_DATA_DIR) + "/real/wizlights-2025/xlights_rgbeffects.xml");
  testing::TempDir dir;
  const std::string pieces = dir.file("pieces.xml"), single = dir.file("single.xml");
  const std::string text = big_layout(real, 3);
  testing::write_file(pieces, text);
  testing::write_file(single, one_pass_twin(text));
  const LayoutFile a = read_layout_file(pieces);
  const LayoutFile b = read_layout_file(single);
  ASSERT_EQ(a.models.size(), 3 * 428u);
  ASSERT_EQ(a.models.size(), b.models.size());
  for (std::size_t i = 0; i < a.models.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.models[i].name, b.models[i].name);
    EXPECT_EQ(a.models[i].line, b.models[i].line);
    EXPECT_EQ(a.models[i].byte + 7, b.models[i].byte);  // the twin's comment is 7 bytes long
    EXPECT_EQ(a.models[i].element.attributes, b.models[i].element.attributes);
    EXPECT_EQ(a.models[i].connection.attributes, b.models[i].connection.attributes);
  }
  // Each model keeps its own port, even where a piece begins right after it.
  std::size_t wired = 0;
  for (const LayoutModel& m : a.models) wired += m.connection.attributes.empty() ? 0 : 1;
  EXPECT_GT(wired, a.models.size() / 2);
  // The byte positions are the file's: each points at its model's start tag.
  EXPECT_EQ(text.compare(a.models[1000].byte, 7, "<model "), 0);
}

TEST(LayoutPieces, FailuresAreThoseOfOnePass) {
  const std::string real =
      read_text(std::string(FSEQ2WS2_DATA_DIR) + "/real/wizlights-2025/xlights_rgbeffects.xml");
  std::string text = big_layout(real, 2);
  const std::size_t deep = text.find("<model ", text.size() * 2 / 3);
  struct Case {
    const char* title;
    std::string text;
  };
  std::string bad_value = text;
  bad_value.insert(deep + 7, "StartChannel=\"abc\" ");
  // A model later in the file than its duplicate attribute... and an element left open.
  std::string open_element = text;
  open_element.insert(deep, "<model name=\"open\">");
  std::string bad_token = text;
  bad_token.insert(deep, "<model name=\"x\" parm2=\"1\"/ >");
  const std::vector<Case> cases = {
      {"a value no form fits, deep in the file", bad_value},
      {"an element left open in the middle", open_element},
      {"a broken tag in the middle", bad_token},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    testing::TempDir dir;
    const std::string pieces = dir.file("pieces.xml"), single = dir.file("single.xml");
    testing::write_file(pieces, c.text);
    testing::write_file(single, one_pass_twin(c.text));
    const std::string message = failure_of(pieces);
    EXPECT_EQ(message.rfind("Ошибка парсинга XML: ", 0), 0u) << message;
    // Columns move with the twin's comment only on its own line, which no failure is on.
    EXPECT_EQ(message, failure_of(single));
  }
}

}  // namespace
}  // namespace fseq2ws2
