#pragma once
// Controller segments: how the LED strip is split over several controllers.
#include <cstdint>
#include <string_view>
#include <vector>

namespace fseq2ws2 {

struct Segment {
  std::int64_t start_led = 0;  // 0-based, inclusive
  std::int64_t end_led = 0;    // inclusive; start_led - 1 for a segment of size 0
  std::int64_t size() const { return end_led - start_led + 1; }
};

// "300, 329" with 629 LEDs -> (0, 299), (300, 628). An empty text gives one segment over all
// LEDs. Throws Error("Ошибка парсинга сегментов: ...") for a piece that is no whole number, a
// negative size, or sizes whose sum differs from total_leds.
std::vector<Segment> parse_segments(std::string_view segment_str, std::int64_t total_leds);

}  // namespace fseq2ws2
