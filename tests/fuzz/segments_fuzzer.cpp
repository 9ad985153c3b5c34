// parse_segments on arbitrary text with arbitrary LED counts. An accepted text must give exactly
// its typed sizes, in order, as contiguous segments from LED 0 that cover the strip and never
// reach outside it; a refused one carries the segments prefix.
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/whole_number.h"
#include "fseq2ws2/conversion/segments.h"
#include "fuzz_support.h"

namespace {
// The sizes as typed: the non-empty trimmed pieces between commas, or none for a piece that is
// no whole number.
std::optional<std::vector<std::int64_t>> typed_sizes(std::string_view text) {
  std::vector<std::int64_t> sizes;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t comma = text.find(',', pos);
    const std::string_view piece = fseq2ws2::trim(
        text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (!piece.empty()) {
      const auto n = fseq2ws2::try_parse_whole_number(piece);
      if (!n) return std::nullopt;
      sizes.push_back(*n);
    }
    if (comma == std::string_view::npos) return sizes;
    pos = comma + 1;
  }
}
}  // namespace

// Input: one byte choosing how the LED count is read, then the count, then the text. Mode 0
// takes the run's range 1 to 3072 from two bytes; mode 1 takes any count a strip could have in
// 64 bits (0 and up); mode 2 takes one near the top of that range, where sums overflow.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fseq2ws2;
  if (size < 1) return 0;
  const unsigned mode = data[0] % 3;
  std::size_t used = 1;
  std::int64_t total = 0;
  if (mode == 0) {
    if (size < 3) return 0;
    total = 1 + (data[1] | data[2] << 8) % 3072;
    used = 3;
  } else {
    if (size < 9) return 0;
    std::uint64_t raw = 0;
    std::memcpy(&raw, data + 1, 8);
    total = mode == 1 ? static_cast<std::int64_t>(raw >> 1)
                      : std::numeric_limits<std::int64_t>::max() -
                            static_cast<std::int64_t>(raw & 0xffff);
    used = 9;
  }
  const std::string text(reinterpret_cast<const char*>(data + used), size - used);

  std::vector<Segment> segments;
  try {
    segments = parse_segments(text, total);
  } catch (const Error& e) {
    FUZZ_CHECK(std::string(e.what()).starts_with("Ошибка парсинга сегментов: "));
    return 0;
  }

  const auto sizes = typed_sizes(trim(text));
  FUZZ_CHECK(sizes.has_value());
  if (trim(text).empty()) {
    FUZZ_CHECK(segments.size() == 1 && segments[0].start_led == 0 &&
               segments[0].end_led == total - 1);
    return 0;
  }
  FUZZ_CHECK(total >= 0);
  FUZZ_CHECK(segments.size() == sizes->size());
  std::int64_t next = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& seg = segments[i];
    FUZZ_CHECK(seg.start_led == next);
    FUZZ_CHECK(seg.size() >= 0);
    FUZZ_CHECK(seg.size() == (*sizes)[i]);
    if (seg.size() > 0) {
      FUZZ_CHECK(seg.start_led >= 0 && seg.start_led <= total - 1);
      FUZZ_CHECK(seg.end_led >= 0 && seg.end_led <= total - 1);
    }
    next = seg.end_led + 1;
  }
  FUZZ_CHECK(next == total);
  return 0;
}
