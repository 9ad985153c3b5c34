// Whole numbers from text, digit grouping, and colour orders.
#include <gtest/gtest.h>

#include <limits>

#include "color_order.h"
#include "error.h"
#include "whole_number.h"

namespace fseq2ws2 {
namespace {

constexpr auto int_max = std::numeric_limits<std::int64_t>::max();
constexpr auto int_min = std::numeric_limits<std::int64_t>::min();

TEST(WholeNumber, AcceptsSignsBlanksAndLeadingZerosAndSaturatesBeyond64Bits) {
  const struct {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"629", 629},
      {" \t629\n ", 629},
      {"+0", 0},
      {"00", 0},
      {"-5", -5},
      {"0007", 7},
      {"9223372036854775807", int_max},
      {"9223372036854775808", int_max},
      {"123456789012345678901234567890", int_max},
      {"-9223372036854775808", int_min},
      {"-123456789012345678901234567890", int_min},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(try_parse_whole_number(c.text), c.value) << c.text;
    EXPECT_EQ(parse_whole_number(c.text), c.value) << c.text;
  }
}

TEST(WholeNumber, RefusesEverythingElseNamingTheText) {
  for (const char* text :
       {"", " ", "abc", "1.5", "1,5", "6 29", "+", "-", "+-1", "0x10", "1e3", "١٢"}) {
    EXPECT_EQ(try_parse_whole_number(text), std::nullopt) << text;
    try {
      parse_whole_number(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("«") + text + "»"), std::string::npos)
          << e.what();
    }
  }
}

TEST(WholeNumber, GroupsDigitsInThrees) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {780, "780"},
               {1000, "1,000"},
               {999999, "999,999"},
               {1234567, "1,234,567"},
               {-1234567, "-1,234,567"}};
  for (const auto& c : cases) EXPECT_EQ(group_digits(c.value), c.text);
}

TEST(ColorOrders, ReorderEverySixOrderIntoGreenRedBlue) {
  const std::vector<std::uint8_t> src = {10, 20, 30, 1, 2, 3};
  const struct {
    const char* order;
    std::vector<std::uint8_t> grb;
  } cases[] = {
      {"RGB", {20, 10, 30, 2, 1, 3}}, {"GRB", {10, 20, 30, 1, 2, 3}},
      {"RBG", {30, 10, 20, 3, 1, 2}}, {"BRG", {30, 20, 10, 3, 2, 1}},
      {"BGR", {20, 30, 10, 2, 3, 1}}, {"GBR", {10, 30, 20, 1, 3, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reorder_pixel(src, c.order), c.grb) << c.order;
    std::vector<std::uint8_t> in_place = src;
    to_grb_in_place(in_place, parse_color_order(c.order));
    EXPECT_EQ(in_place, c.grb) << c.order;
  }
  EXPECT_THROW(reorder_pixel(src, "rgb"), Error);
  EXPECT_THROW(parse_color_order("RGBW"), Error);
}

}  // namespace
}  // namespace fseq2ws2
