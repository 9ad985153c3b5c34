// Whole numbers from text, digit grouping, and colour orders.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "fseq2ws2/base/color_order.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/whole_number.h"

namespace fseq2ws2 {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

constexpr auto int_max = std::numeric_limits<std::int64_t>::max();
constexpr auto int_min = std::numeric_limits<std::int64_t>::min();

// The value alone cannot tell a number at the end of the range from one beyond it:
// 9223372036854775807 and 9223372036854775808 both give int_max. That is why typed_beyond_range
// and typed_number take the text as well as the value.
TEST(WholeNumber, AcceptsSignsBlanksAndLeadingZerosAndSaturatesBeyond64Bits) {
  const struct {
    const char* text;
    std::int64_t value;
    const char* typed = nullptr;  // past the range: the digits the messages show
  } cases[] = {
      {.text = "629", .value = 629},
      {.text = " \t629\n ", .value = 629},
      {.text = "+0", .value = 0},
      {.text = "00", .value = 0},
      {.text = "-5", .value = -5},
      {.text = "0007", .value = 7},
      {.text = "9223372036854775807", .value = int_max},
      {.text = "9223372036854775808", .value = int_max, .typed = "9223372036854775808"},
      {.text = "123456789012345678901234567890",
       .value = int_max,
       .typed = "123456789012345678901234567890"},
      {.text = "-9223372036854775808", .value = int_min},
      {.text = "-123456789012345678901234567890",
       .value = int_min,
       .typed = "-123456789012345678901234567890"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(try_parse_whole_number(c.text), c.value) << c.text;
    EXPECT_EQ(parse_whole_number(c.text), c.value) << c.text;
    // Messages show a number typed past the range with the user's own digits.
    EXPECT_EQ(typed_beyond_range(c.text, c.value), c.typed != nullptr) << c.text;
    // Within the range the number is shown in its plain form, so "0007" reads as 7 and "+0" as 0.
    EXPECT_EQ(typed_number(c.text, c.value), c.typed ? c.typed : fmt::format("{}", c.value))
        << c.text;
  }
}

TEST(WholeNumber, RefusesEverythingElseNamingTheText) {
  // The last text is made of Arabic-Indic digits: digits outside ASCII are refused like letters.
  // "6 29" shows that blanks are accepted around the number but not inside it.
  for (const char* text :
       {"", " ", "abc", "1.5", "1,5", "6 29", "+", "-", "+-1", "0x10", "1e3", "١٢"}) {
    EXPECT_EQ(try_parse_whole_number(text), std::nullopt) << text;
    EXPECT_THAT([&] { parse_whole_number(text); },
                ThrowsMessage<Error>(HasSubstr(std::string("«") + text + "»")))
        << text;
  }
}

// The sign does not count as a digit, and no comma comes before the first group: 999999 gives
// "999,999" and -1234567 gives "-1,234,567".
TEST(WholeNumber, GroupsDigitsInThrees) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {.value = 0, .text = "0"},
      {.value = 780, .text = "780"},
      {.value = 1000, .text = "1,000"},
      {.value = 999999, .text = "999,999"},
      {.value = 1234567, .text = "1,234,567"},
      {.value = -1234567, .text = "-1,234,567"},
  };
  for (const auto& c : cases) EXPECT_EQ(group_digits(c.value), c.text);
}

// The flag tells about overflow, not about the value: top + 0 equals top and leaves it false,
// while top + 1 gives the same sum and sets it. Downwards, -2 + (bottom + 1) would be bottom - 1,
// so it stops at bottom.
TEST(WholeNumber, SumsSaturateAtTheRangesEndsAndSayWhenTheyDo) {
  constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::int64_t a, b, sum;
    bool saturated;
  } cases[] = {
      {.a = 2, .b = 3, .sum = 5, .saturated = false},
      {.a = top, .b = 0, .sum = top, .saturated = false},
      {.a = 0, .b = bottom, .sum = bottom, .saturated = false},
      {.a = top, .b = 1, .sum = top, .saturated = true},
      {.a = -2, .b = bottom + 1, .sum = bottom, .saturated = true},
  };
  for (const auto& c : cases) {
    // Starts as false for each case, so a flag set by an earlier sum cannot pass for this one's.
    bool saturated = false;
    EXPECT_EQ(saturating_add(c.a, c.b, &saturated), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(saturated, c.saturated) << c.a << " + " << c.b;
  }
  // Half the top times 3 is about one and a half times the range, so the product stops at top.
  EXPECT_EQ(saturating_mul(top / 2, 3), top);
  EXPECT_EQ(saturating_mul(-4, 5), -20);
}

// The order names the source bytes of each pixel. With "BRG" the pixel 10, 20, 30 has blue 10, red
// 20 and green 30, which becomes 30, 20, 10 as green, red, blue. The second pixel, 1, 2, 3, shows
// that the step repeats every three bytes.
TEST(ColorOrders, ReorderEverySixOrderIntoGreenRedBlue) {
  const std::vector<std::uint8_t> src = {10, 20, 30, 1, 2, 3};
  const struct {
    const char* order;
    std::vector<std::uint8_t> grb;
  } cases[] = {
      {.order = "RGB", .grb = {20, 10, 30, 2, 1, 3}},
      {.order = "GRB", .grb = {10, 20, 30, 1, 2, 3}},
      {.order = "RBG", .grb = {30, 10, 20, 3, 1, 2}},
      {.order = "BRG", .grb = {30, 20, 10, 3, 2, 1}},
      {.order = "BGR", .grb = {20, 30, 10, 2, 3, 1}},
      {.order = "GBR", .grb = {10, 30, 20, 1, 3, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reorder_pixel(src, c.order), c.grb) << c.order;
    // A fresh copy for each order, because the conversion overwrites its input.
    std::vector<std::uint8_t> in_place = src;
    to_grb_in_place(in_place, parse_color_order(c.order));
    EXPECT_EQ(in_place, c.grb) << c.order;
  }
  // Order names are matched in capitals, and a fourth letter is refused rather than ignored.
  EXPECT_THROW(reorder_pixel(src, "rgb"), Error);
  EXPECT_THROW(parse_color_order("RGBW"), Error);
}

}  // namespace
}  // namespace fseq2ws2
