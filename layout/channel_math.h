#pragma once
// Channel arithmetic on numbers read from layout files: a typed number may be as large as 2^63 - 1
// (the whole-number reader saturates), so sums saturate instead of overflowing. A saturated
// channel lies past the end of any file, which is all the callers need to know of it.
#include <cstdint>
#include <limits>

namespace fseq2ws2 {

inline constexpr std::int64_t channel_max = std::numeric_limits<std::int64_t>::max();

constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > channel_max - b) return channel_max;
  if (b < 0 && a < -channel_max - b) return -channel_max;
  return a + b;
}

constexpr std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  if (a == 0 || b == 0) return 0;
  const bool negative = (a < 0) != (b < 0);
  const std::uint64_t ua =
      a < 0 ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
  const std::uint64_t ub =
      b < 0 ? 0 - static_cast<std::uint64_t>(b) : static_cast<std::uint64_t>(b);
  if (ua > static_cast<std::uint64_t>(channel_max) / ub)
    return negative ? -channel_max : channel_max;
  const auto p = static_cast<std::int64_t>(ua * ub);
  return negative ? -p : p;
}

// Channel `n` (1-based) of something that starts at channel `first`.
constexpr std::int64_t nth_channel(std::int64_t first, std::int64_t n) {
  return saturating_add(saturating_add(first, n), -1);
}

}  // namespace fseq2ws2
