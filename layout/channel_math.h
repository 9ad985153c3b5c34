#pragma once
// Channel arithmetic on numbers read from layout files: a typed number may be as large as 2^63 - 1
// (the whole-number reader saturates), so sums saturate (whole_number.h) instead of overflowing. A
// saturated channel lies past the end of any file, which is all the callers need to know of it.
#include <cstdint>
#include <limits>

#include "fseq2ws2/base/whole_number.h"

namespace fseq2ws2 {

inline constexpr std::int64_t channel_max = std::numeric_limits<std::int64_t>::max();

// Channel `n` (1-based) of something that starts at channel `first`.
constexpr std::int64_t nth_channel(std::int64_t first, std::int64_t n) {
  return saturating_add(saturating_add(first, n), -1);
}

}  // namespace fseq2ws2
