/*
 * Turns typed text into signed 64-bit whole numbers and numbers back into text for display.
 * Parsing trims white space, takes one optional sign and clamps oversized input to the nearest
 * limit instead of failing. A clamped result looks like a genuine limit, so the last two functions
 * compare it with the typed digits to tell them apart.
 */
#include "fseq2ws2/base/whole_number.h"

#include <fmt/format.h>

#include <limits>

#include "fseq2ws2/base/error.h"

namespace fseq2ws2 {

namespace {
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
}  // namespace

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::int64_t> try_parse_whole_number(std::string_view text) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Blank text and a lone sign end here, so neither is read as zero.
  if (text.empty()) return std::nullopt;
  // Accumulate the magnitude as unsigned so that INT64_MIN is representable; saturate beyond.
  constexpr std::uint64_t limit_pos = std::numeric_limits<std::int64_t>::max();
  constexpr std::uint64_t limit_neg = limit_pos + 1;
  const std::uint64_t limit = negative ? limit_neg : limit_pos;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so nothing wraps: for a positive number at 922337203685477580, a
    // next digit 7 still fits but 8 saturates. Once at the limit it stays there, while later
    // characters are still checked for being digits.
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (negative) {
    // The magnitude of INT64_MIN does not fit in int64_t, so it cannot be cast and then negated.
    return magnitude == limit_neg ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(magnitude);
  }
  return static_cast<std::int64_t>(magnitude);
}

std::int64_t parse_whole_number(std::string_view text) {
  if (auto value = try_parse_whole_number(text)) return *value;
  throw Error(fmt::format("Не является целым числом: «{}»", text));
}

std::string group_digits(std::int64_t value) {
  std::string digits = fmt::format("{}", value);
  const std::size_t first = (!digits.empty() && digits[0] == '-') ? 1 : 0;
  std::string out;
  const std::size_t n = digits.size() - first;
  out.append(digits, 0, first);
  for (std::size_t i = 0; i < n; ++i) {
    // A comma goes in where a multiple of three digits remains: 1234567 gets them at i = 1 and 4,
    // giving 1,234,567.
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[first + i]);
  }
  return out;
}

namespace {
// The digits of a typed whole number, without white space, sign or leading zeros.
std::string_view digits_of(std::string_view text) {
  text = trim(text);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  return text;
}
}  // namespace

// Expects the value parsed from this same text; only the two limits can be the result of clamping.
bool typed_beyond_range(std::string_view text, std::int64_t value) {
  if (value != std::numeric_limits<std::int64_t>::max() &&
      value != std::numeric_limits<std::int64_t>::min()) {
    return false;
  }
  return digits_of(text) != (value > 0 ? "9223372036854775807" : "9223372036854775808");
}

std::string typed_number(std::string_view text, std::int64_t value) {
  if (!typed_beyond_range(text, value)) return fmt::format("{}", value);
  return fmt::format("{}{}", value < 0 ? "-" : "", digits_of(text));
}

}  // namespace fseq2ws2
