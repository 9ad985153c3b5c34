// Every form in which xLights writes a StartChannel, read into its parts.
#include "start_channel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "case_name.h"

namespace fseq2ws2 {
namespace {

using Kind = StartChannelForm::Kind;

// One row of either table: the text handed to parse_start_channel and the parts it must give, or
// nullopt where the parser must return no value at all.
struct Case {
  std::string text;
  std::optional<StartChannelForm> form;  // nullopt: fits no form
};

// Builds an expected result. The channel number comes before the universe and the output, the
// reverse of their order in the text: "3:1" is form(Kind::output, "", 1, 0, 3). The chained flag
// is derived from the kind, true for after_model alone, so a row that differs needs unchained().
StartChannelForm form(Kind kind, std::string name, std::int64_t number, std::int64_t universe = 0,
                      std::int64_t output = 0) {
  StartChannelForm f;
  f.kind = kind;
  f.name = std::move(name);
  f.number = number;
  f.universe = universe;
  f.output = output;
  f.chained = kind == Kind::after_model;
  return f;
}

// For "<Arch:3", which is read as the same kind as ">Arch 1:1" but must not be chained.
StartChannelForm unchained(StartChannelForm f) {
  f.chained = false;
  return f;
}

class StartChannelForms : public ::testing::TestWithParam<Case> {};

// GoogleTest wants parameter names that are unique within a suite and free of punctuation, so a
// text such as "#5:10" cannot serve as its own name.
std::string text_name(const ::testing::TestParamInfo<Case>& info) {
  return testing::case_name(info.param.text);
}

TEST_P(StartChannelForms, AreReadIntoTheirParts) {
  const Case& c = GetParam();
  const auto got = parse_start_channel(c.text);
  // ASSERT rather than EXPECT: past this line both optionals are filled or both are empty, so
  // c.form is never dereferenced while empty. The quotes make blank texts visible in the failure
  // output.
  ASSERT_EQ(got.has_value(), c.form.has_value()) << "«" << c.text << "»";
  // Rows of the Invalid table end here, as they have no parts to compare.
  if (!got) return;
  EXPECT_EQ(got->kind, c.form->kind);
  EXPECT_EQ(got->name, c.form->name);
  EXPECT_EQ(got->number, c.form->number);
  EXPECT_EQ(got->universe, c.form->universe);
  EXPECT_EQ(got->output, c.form->output);
  EXPECT_EQ(got->chained, c.form->chained);
}

INSTANTIATE_TEST_SUITE_P(Valid, StartChannelForms,
                         ::testing::ValuesIn(std::vector<Case>{
                             {"1", form(Kind::absolute, "", 1)},
                             {" 42 ", form(Kind::absolute, "", 42)},
                             {"\t7\t", form(Kind::absolute, "", 7)},
                             {"+5", form(Kind::absolute, "", 5)},
                             {"-3", form(Kind::absolute, "", -3)},
                             {"0", form(Kind::absolute, "", 0)},
                             {"!Ctl:301", form(Kind::controller, "Ctl", 301)},
                             {"! Front Porch :12", form(Kind::controller, "Front Porch", 12)},
                             {" !Ctl: 5 ", form(Kind::controller, "Ctl", 5)},
                             {">Arch 1:1", form(Kind::after_model, "Arch 1", 1)},
                             {"> Arch 1 :1", form(Kind::after_model, "Arch 1", 1)},
                             {">A:-2", form(Kind::after_model, "A", -2)},
                             {"<Arch:3", unchained(form(Kind::after_model, "Arch", 3))},
                             {"@Tree:4", form(Kind::from_model_start, "Tree", 4)},
                             {"@Tree:+4", form(Kind::from_model_start, "Tree", 4)},
                             {"#5:10", form(Kind::universe, "", 10, 5)},
                             {"#  2 : 7", form(Kind::universe, "", 7, 2)},
                             {"#10.0.0.5:3:1", form(Kind::ip_universe, "10.0.0.5", 1, 3)},
                             {"# 10.0.0.5 : 3 : 1", form(Kind::ip_universe, "10.0.0.5", 1, 3)},
                             {"#MULTICAST:12:510", form(Kind::ip_universe, "MULTICAST", 510, 12)},
                             {"3:1", form(Kind::output, "", 1, 0, 3)},
                             {" 2 : 100 ", form(Kind::output, "", 100, 0, 2)},
                             {"1:50", form(Kind::output, "", 50, 0, 1)},
                         }),
                         text_name);

// A name that is blank after trimming is refused ("@ :1"), as are a missing part, a part too many
// and trailing letters after a number. A bare pair needs a numeric output, so "foo:12" fails where
// "3:1" is read.
INSTANTIATE_TEST_SUITE_P(
    Invalid, StartChannelForms,
    ::testing::ValuesIn(std::vector<Case>{
        {"", std::nullopt},         {"   ", std::nullopt},          {"abc", std::nullopt},
        {"12abc", std::nullopt},    {"1.5", std::nullopt},          {":5", std::nullopt},
        {"!:5", std::nullopt},      {">:1", std::nullopt},          {"@ :1", std::nullopt},
        {"!Ctl:5:6", std::nullopt}, {"@A:1:2", std::nullopt},       {">A:", std::nullopt},
        {">A:x", std::nullopt},     {"#1:2:3:4", std::nullopt},     {"#:5", std::nullopt},
        {"#a:1", std::nullopt},     {"#10.0.0.5::5", std::nullopt}, {"#:3:1", std::nullopt},
        {"foo:12", std::nullopt},   {"2:", std::nullopt},
    }),
    text_name);

}  // namespace
}  // namespace fseq2ws2
