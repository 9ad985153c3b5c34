#pragma once
// The Russian form of a noun after a count.
#include <cstdint>
#include <string_view>

namespace fseq2ws2 {

// "1 байт", "2 байта", "5 байт"; `one`, `few` and `many` are the forms for 1, 2 and 5.
inline std::string_view russian_plural(std::uint64_t count, std::string_view one,
                                       std::string_view few, std::string_view many) {
  const std::uint64_t tens = count % 100;
  if (tens >= 11 && tens <= 14) return many;
  if (count % 10 == 1) return one;
  if (count % 10 >= 2 && count % 10 <= 4) return few;
  return many;
}

}  // namespace fseq2ws2
