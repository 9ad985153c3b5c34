#pragma once
// The program's one reader of whole numbers typed by people or stored in layout files:
// optional white space, an optional sign, one or more decimal digits, optional white space.
// Values beyond 64 bits saturate, so a 30-digit number behaves as a very large one.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace fseq2ws2 {

// Nullopt when the text is not a whole number.
std::optional<std::int64_t> try_parse_whole_number(std::string_view text);

// Throws Error("Не является целым числом: «text»") when the text is not a whole number.
std::int64_t parse_whole_number(std::string_view text);

// Removes white space at both ends (space, tab, line breaks, vertical tab, form feed).
std::string_view trim(std::string_view text);

// 1234567 -> "1,234,567"; negative numbers keep their sign.
std::string group_digits(std::int64_t value);

// Whether `text`, read as `value`, was typed beyond the 64-bit range: the reader gave the end of
// the range, but the digits say more.
bool typed_beyond_range(std::string_view text, std::int64_t value);

// The number as typed, for messages: its value, or its digits (sign kept, leading zeros left out)
// when it was typed beyond the range.
std::string typed_number(std::string_view text, std::int64_t value);

// a + b, or the end of the 64-bit range it would pass: sums of numbers that saturated on reading
// keep saturating instead of wrapping. Sets `saturated` when it does.
constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b, bool* saturated = nullptr) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    if (saturated) *saturated = true;
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

// a * b, or plus or minus 2^63 - 1 when it would pass them.
constexpr std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
  if (a == 0 || b == 0) return 0;
  const bool negative = (a < 0) != (b < 0);
  const std::uint64_t ua =
      a < 0 ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
  const std::uint64_t ub =
      b < 0 ? 0 - static_cast<std::uint64_t>(b) : static_cast<std::uint64_t>(b);
  if (ua > static_cast<std::uint64_t>(top) / ub) return negative ? -top : top;
  const auto p = static_cast<std::int64_t>(ua * ub);
  return negative ? -p : p;
}

}  // namespace fseq2ws2
