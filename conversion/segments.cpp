#include "fseq2ws2/conversion/segments.h"

#include <fmt/format.h>

#include <limits>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/whole_number.h"

namespace fseq2ws2 {

namespace {
constexpr const char* prefix = "Ошибка парсинга сегментов: ";

[[noreturn]] void fail(const std::string& inner) { throw Error(prefix + inner); }

}  // namespace

std::vector<Segment> parse_segments(std::string_view segment_str, std::int64_t total_leds) {
  segment_str = trim(segment_str);
  if (segment_str.empty()) return {Segment{0, total_leds - 1}};

  std::vector<std::int64_t> sizes;
  bool saturated = false;
  std::size_t pos = 0;
  while (pos <= segment_str.size()) {
    std::size_t comma = segment_str.find(',', pos);
    if (comma == std::string_view::npos) comma = segment_str.size();
    const std::string_view piece = trim(segment_str.substr(pos, comma - pos));
    if (!piece.empty()) {
      const auto size = try_parse_whole_number(piece);
      if (!size) fail(fmt::format("«{}» не является целым числом", piece));
      sizes.push_back(*size);
      if (typed_beyond_range(piece, *size)) saturated = true;
    }
    pos = comma + 1;
  }

  std::int64_t sum = 0;
  // Summed with saturation, so that absurd inputs still compare unequal, not wrap.
  for (std::int64_t s : sizes) sum = saturating_add(sum, s, &saturated);
  // A sum that saturated lies beyond every LED count even when it lands on the count's value
  // (9223372036854775807 LEDs cut as that many and 5 more), and accepting it would place the
  // next segment past the end of the 64-bit range. A size typed beyond the range saturated on
  // reading, and such sizes on both sides cancel out into a sum the user never made (-1): the
  // message says the sum is too large rather than show a number.
  if (saturated) {
    fail(fmt::format(
        "Сумма сегментов (слишком велика: выходит за пределы ±9223372036854775807) ≠ общему числу "
        "диодов ({})",
        total_leds));
  }
  if (sum != total_leds) {
    fail(fmt::format("Сумма сегментов ({}) ≠ общему числу диодов ({})", sum, total_leds));
  }
  // A negative size would make a segment reach outside the strip; refuse it rather than cut
  // bytes that are not there.
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i] < 0) {
      fail(fmt::format("размер сегмента {} отрицательный ({})", i + 1, sizes[i]));
    }
  }

  std::vector<Segment> segments;
  segments.reserve(sizes.size());
  std::int64_t start = 0;
  for (std::int64_t s : sizes) {
    segments.push_back(Segment{start, start + s - 1});
    start += s;
  }
  return segments;
}

}  // namespace fseq2ws2
