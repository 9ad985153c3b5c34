// Reading model records from layout files: the fields, the widths, every way a load fails, hostile
// documents, and the real xLights file.
#include "fseq2ws2/layout/xlights_models.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "fseq2ws2/base/error.h"
#include "fseq_builder.h"
#include "load_failure.h"

namespace fseq2ws2 {
namespace {

// The ceiling at which start, count and end channels stop. It leaves a remainder of 1 when divided
// by 3, which the saturation checks below rely on.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Writes the text under a fixed name, so a second call with the same folder replaces the first
// layout. The records are returned by value and do not need the file afterwards.
std::vector<ModelRecord> load_text(const testing::TempDir& dir, const std::string& xml) {
  const std::string path = dir.file("layout.xml");
  testing::write_file(path, xml);
  return parse_xlights_models(path);
}

TEST(XlightsModels, RecordsCarryTheirDerivedChannels) {
  testing::TempDir dir;
  // B is written first but starts later, so the expected order A, B also shows that the records
  // come back sorted by start channel.
  const auto models =
      load_text(dir, testing::make_layout_xml({{"B", "46", "10"}, {"A", "1", "14"}}));
  // ASSERT, because indexing a shorter vector below would read past its end.
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0], (ModelRecord{"A", 1, 14, 42, 42}));
  // Three channels a pixel: 10 pixels give 30 channels, and 46 + 30 - 1 = 75 is the last one,
  // inclusive.
  EXPECT_EQ(models[1], (ModelRecord{"B", 46, 10, 30, 75}));
}

TEST(XlightsModels, DerivedChannelsSaturateInsteadOfOverflowing) {
  // The smallest pixel count whose triple no longer fits: it would be kMax + 2.
  EXPECT_EQ(make_model_record("x", 1, kMax / 3 + 1).channel_count, kMax);
  // The largest count that still fits gives exactly kMax - 1, so a result of kMax here would mean
  // saturating one step too early.
  EXPECT_EQ(make_model_record("x", 1, kMax / 3).channel_count, kMax / 3 * 3);
  EXPECT_EQ(make_model_record("x", kMax, 1).end_channel, kMax);
  // One pixel ends two channels after its start, so this lands on kMax exactly, without
  // saturating. The line above would pass it by two, and the line below stays one short.
  EXPECT_EQ(make_model_record("x", kMax - 2, 1).end_channel, kMax);
  EXPECT_EQ(make_model_record("x", kMax - 3, 1).end_channel, kMax - 1);
}

TEST(XlightsModels, HugeAttributeValuesAreRead) {
  testing::TempDir dir;
  // Two MiB of name, which must come back whole: only failure messages shorten what they quote.
  const std::string long_name(2 << 20, 'n');
  // A 1 followed by 100000 zeros, far beyond 64 bits. It is read as kMax instead of being refused,
  // and the end channel then saturates too.
  std::string long_number(100001, '0');
  long_number[0] = '1';
  const auto models =
      load_text(dir, "<xrgb><model name=\"" + long_name + "\" StartChannel=\"" + long_number +
                         "\" parm2=\"00000000000000000000000000000003\"/></xrgb>");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].name, long_name);
  EXPECT_EQ(models[0].start_channel, kMax);
  // Leading zeros do not count towards the size of a number, so 32 digits still read as 3.
  EXPECT_EQ(models[0].pixel_count, 3);
  EXPECT_EQ(models[0].end_channel, kMax);
}

TEST(XlightsModels, DeclaredEntitiesOfOrdinarySizeAreExpanded) {
  testing::TempDir dir;
  // Three kinds of reference at once: the predefined &amp;, the declared &start; and the character
  // reference &#49;, which is the digit 1 and makes parm2 "10". Numbers are therefore parsed after
  // expansion.
  const auto models = load_text(dir,
                                "<!DOCTYPE xrgb [<!ENTITY start \"46\">]>"
                                "<xrgb><model name=\"B&amp;C\" StartChannel=\"&start;\" "
                                "parm2=\"&#49;0\"/></xrgb>");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0], (ModelRecord{"B&C", 46, 10, 30, 75}));
}

TEST(XlightsModels, EqualStartChannelsKeepDocumentOrderInALongList) {
  // Long enough that an unstable sort would reorder equal keys.
  std::vector<testing::ModelSpec> specs;
  for (int i = 0; i < 60; ++i) {
    // Every third model starts at 500, twenty in all. The others get distinct channels falling
    // from 89 to 31, so the input is far from sorted and the sort has real work to do among the
    // ties.
    specs.push_back({fmt::format("m{}", i), fmt::format("{}", i % 3 == 0 ? 500 : 90 - i), "1"});
  }
  testing::TempDir dir;
  const auto models = load_text(dir, testing::make_layout_xml(specs));
  ASSERT_EQ(models.size(), specs.size());
  // Checks the order over the whole list first; the names at 500 are compared afterwards, since
  // sorting alone says nothing about ties.
  for (std::size_t i = 1; i < models.size(); ++i) {
    ASSERT_LE(models[i - 1].start_channel, models[i].start_channel);
  }
  std::vector<std::string> at_500;
  for (const auto& m : models)
    if (m.start_channel == 500) at_500.push_back(m.name);
  std::vector<std::string> expected;
  // The same step of 3 as in the specs: m0, m3, up to m57, in document order.
  for (int i = 0; i < 60; i += 3) expected.push_back(specs[i].name);
  EXPECT_EQ(at_500, expected);
}

// A layout that must not load, with a title for the trace.
struct FailureCase {
  const char* title;
  std::string xml;
  std::string message;  // the whole failure text
};

// The texts are compared whole, so rewording a message or shifting its line or column breaks a
// row. Two endings are told apart: "!Arches" has no colon and is reported as not an integer, while
// "!Main:x" has the shape of a form but fits none. A model without a name is quoted as "Unnamed".
// The rows for "F" have no StartChannel and still get as far as parm2, so its absence is no
// failure.
const std::vector<FailureCase> kFailures = {
    // The parser points at the name of the closing tag that does not match: "models".
    {"an element left open",
     "<xrgb>\n  <models>\n    <model name=\"A\" StartChannel=\"1\" parm2=\"2\">\n  </models>\n"
     "</xrgb>\n",
     "Ошибка парсинга XML: закрывающий тег не совпадает с открывающим (строка 4, столбец 5)"},
    {"an empty file", "",
     "Ошибка парсинга XML: документ не содержит ни одного элемента (строка 1, столбец 1)"},
    {"a second root element", "<xrgb/>\n<xrgb/>",
     "Ошибка парсинга XML: лишние данные после корневого элемента (строка 2, столбец 1)"},
    {"an undeclared prefix", "<xrgb>\n<x:model name=\"A\"/></xrgb>",
     "Ошибка парсинга XML: префикс пространства имён не объявлен (строка 2, столбец 1)"},
    {"letters in a model that would be skipped",
     "<xrgb>\n<models>\n<model name=\"S\" StartChannel=\"abc\" parm2=\"0\"/>\n"
     "<model name=\"A\" StartChannel=\"1\" parm2=\"3\"/></models></xrgb>",
     "Ошибка парсинга XML: значение «abc» атрибута StartChannel (модель «S», строка 3) не является "
     "целым числом"},
    {"StartChannel is read before parm2", "<xrgb><model StartChannel=\"-\" parm2=\"x\"/></xrgb>",
     "Ошибка парсинга XML: значение «-» атрибута StartChannel (модель «Unnamed», строка 1) не "
     "является целым числом"},
    {"a fraction", "<xrgb><model name=\"F\" parm2=\"1.5\"/></xrgb>",
     "Ошибка парсинга XML: значение «1.5» атрибута parm2 (модель «F», строка 1) не является целым "
     "числом"},
    {"a hexadecimal form", "<xrgb><model name=\"F\" parm2=\"0x10\"/></xrgb>",
     "Ошибка парсинга XML: значение «0x10» атрибута parm2 (модель «F», строка 1) не является "
     "целым числом"},
    {"an exponent form", "<xrgb><model name=\"F\" parm2=\"1e3\"/></xrgb>",
     "Ошибка парсинга XML: значение «1e3» атрибута parm2 (модель «F», строка 1) не является целым "
     "числом"},
    {"an empty value", "<xrgb><model name=\"F\" parm2=\"\"/></xrgb>",
     "Ошибка парсинга XML: значение «» атрибута parm2 (модель «F», строка 1) не является целым "
     "числом"},
    {"white space between digits", "<xrgb><model name=\"F\" parm2=\"1 2\"/></xrgb>",
     "Ошибка парсинга XML: значение «1 2» атрибута parm2 (модель «F», строка 1) не является целым "
     "числом"},
    {"a controller form without its channel",
     "<xrgb><model name=\"Arches\" StartChannel=\"!Arches\"/></xrgb>",
     "Ошибка парсинга XML: значение «!Arches» атрибута StartChannel (модель «Arches», строка 1) "
     "не является целым числом"},
    {"a reference without a model name", "<xrgb><model name=\"B\" StartChannel=\">:1\"/></xrgb>",
     "Ошибка парсинга XML: значение «>:1» атрибута StartChannel (модель «B», строка 1) не подходит "
     "ни под одну из форм номера канала xLights"},
    {"a universe form with too many parts",
     "<xrgb><model name=\"U\" StartChannel=\"#10.0.0.1:1:2:3\"/></xrgb>",
     "Ошибка парсинга XML: значение «#10.0.0.1:1:2:3» атрибута StartChannel (модель «U», строка 1) "
     "не подходит ни под одну из форм номера канала xLights"},
    {"a channel that is no number", "<xrgb><model name=\"C\" StartChannel=\"!Main:x\"/></xrgb>",
     "Ошибка парсинга XML: значение «!Main:x» атрибута StartChannel (модель «C», строка 1) не "
     "подходит ни под одну из форм номера канала xLights"},
};

TEST(XlightsModels, APortBelongsToTheModelItStandsIn) {
  testing::TempDir dir;
  const std::string path = dir.file("xlights_rgbeffects.xml");
  // Two connections that must be ignored: Port 9 sits in a submodel, ahead of A's own, and Port 7
  // stands between models, where neither A before it nor B after it may take it.
  testing::write_file(path,
                      "<xrgb><models>"
                      "<model name=\"A\"><subModel name=\"s\"><ControllerConnection Port=\"9\"/>"
                      "</subModel><ControllerConnection Port=\"1\" nullNodes=\"2\"/></model>"
                      "<ControllerConnection Port=\"7\"/>"
                      "<model name=\"B\"/>"
                      "<model name=\"C\"><ControllerConnection Port=\"3\"/></model>"
                      "</models></xrgb>");
  const LayoutFile file = read_layout_file(path);
  ASSERT_EQ(file.models.size(), 3u);
  using Attributes = std::vector<std::pair<std::string, std::string>>;
  // Compares the full list in document order, so an attribute merged in from the submodel would
  // show up as well as a wrong port.
  EXPECT_EQ(file.models[0].connection.attributes, (Attributes{{"Port", "1"}, {"nullNodes", "2"}}));
  EXPECT_TRUE(file.models[1].connection.attributes.empty());
  EXPECT_EQ(file.models[2].connection.attributes, (Attributes{{"Port", "3"}}));
}

TEST(XlightsModels, EveryFailureIsOneXmlFailureText) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.title);
    // A new folder for each row, so no row can read the layout of the one before.
    testing::TempDir dir;
    const std::string path = dir.file("layout.xml");
    testing::write_file(path, c.xml);
    EXPECT_EQ(load_failure(path), c.message);
  }
}

TEST(XlightsModels, AFolderOrNothingAtThePathFailsLikeAnUnreadableFile) {
  testing::TempDir dir;
  // The path is quoted in full and unshortened, unlike an attribute value, and both cases keep the
  // prefix of a parse failure although no XML was read.
  EXPECT_EQ(load_failure(dir.path().string()),
            "Ошибка парсинга XML: «" + dir.path().string() + "» — это папка, а не файл");
  const std::string missing = dir.file("nothing.xml");
  EXPECT_EQ(load_failure(missing), "Ошибка парсинга XML: файл «" + missing + "» не найден");
}

TEST(XlightsModels, AQuotedValueIsCutShort) {
  testing::TempDir dir;
  const std::string path = dir.file("layout.xml");
  // The name and the value are both a MiB long, and the message quotes both, so the size limit
  // below fails if either is left whole.
  testing::write_file(path, "<xrgb><model name=\"" + std::string(1 << 20, 'n') + "\" parm2=\"" +
                                std::string(1 << 20, 'x') + "\"/></xrgb>");
  const std::string message = load_failure(path);
  // size() counts bytes, and a Cyrillic letter takes two in UTF-8, so the limit allows far fewer
  // than 400 characters.
  EXPECT_LT(message.size(), 400u);
  EXPECT_NE(message.find("«" + std::string(64, 'x') + "…»"), std::string::npos) << message;
}

// Builds only the DOCTYPE; the caller adds the root element. Each entity names the previous one
// ten times, so level n expands to 3 * 10^n bytes: lol9 would be three billion from a text of
// under a kilobyte.
std::string laughs(int levels) {
  std::string dtd = "<!DOCTYPE xrgb [<!ENTITY lol0 \"lol\">";
  for (int i = 1; i <= levels; ++i) {
    dtd += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) dtd += "&lol" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  return dtd + "]>";
}

TEST(XlightsModels, EntityBombsFailInsteadOfExpanding) {
  const std::string big(64 << 10, 'b');
  // 400 uses of a 64 KiB entity come to 25 MiB. There is no nesting here, so a limit on depth
  // alone would not stop it.
  std::string quadratic = "<!DOCTYPE xrgb [<!ENTITY big \"" + big + "\">]><xrgb><model name=\"";
  for (int i = 0; i < 400; ++i) quadratic += "&big;";
  quadratic += "\"/></xrgb>";
  // The mildest case: 40 uses make 2.5 MiB from a file of about 64 KiB, and that must already be
  // refused.
  std::string forty_fold = "<!DOCTYPE xrgb [<!ENTITY big \"" + big + "\">]><xrgb><model name=\"";
  for (int i = 0; i < 40; ++i) forty_fold += "&big;";
  forty_fold += "\"/></xrgb>";
  const std::vector<std::pair<const char*, std::string>> bombs = {
      {"a billion laughs in content", laughs(9) + "<xrgb>&lol9;</xrgb>"},
      {"a billion laughs in a name", laughs(9) + "<xrgb><model name=\"&lol9;\"/></xrgb>"},
      {"one large entity used many times", quadratic},
      {"expansion forty times the file", forty_fold},
  };
  for (const auto& [title, xml] : bombs) {
    SCOPED_TRACE(title);
    testing::TempDir dir;
    const std::string path = dir.file("bomb.xml");
    testing::write_file(path, xml);
    const std::string message = load_failure(path);
    // rfind with position 0 can match only at the start, so this is a prefix test, and whatever
    // follows the prefix is left open.
    EXPECT_EQ(
        message.rfind("Ошибка парсинга XML: раскрытие сущностей превышает допустимый объём", 0), 0u)
        << message;
  }
}

// The real file of xLights 2026 gives its size in named attributes (no parm2) and starts its
// one model on a controller of a networks file that its folder does not hold: it reads, but the
// model cannot be placed.
TEST(XlightsModels, RealLayoutFileOfANewerXlightsIsReadButItsModelNeedsTheNetworksFile) {
  const std::string path = std::string(FSEQ2WS2_REAL_DIR) + "/xlights_rgbeffects.xml";
  const LayoutFile file = read_layout_file(path);
  ASSERT_EQ(file.models.size(), 1u);
  EXPECT_EQ(file.models[0].name, "Arches");
  // attribute() gives a pointer, null when the attribute is absent, which is how a missing parm2
  // is told from an empty one.
  ASSERT_NE(file.models[0].element.attribute("NumArches"), nullptr);
  EXPECT_EQ(file.models[0].element.attribute("parm2"), nullptr);
  // The same file yields one model above and none here, without a failure: an empty result does
  // not mean that the layout had no models.
  EXPECT_TRUE(parse_xlights_models(path).empty());
}

}  // namespace
}  // namespace fseq2ws2
