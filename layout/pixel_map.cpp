#include "pixel_map.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "error.h"

namespace fseq2ws2 {

PixelMap build_pixel_map(std::span<const ModelRecord> models, std::int64_t total_pixels) {
  if (total_pixels < 0) {
    throw Error(fmt::format("Карта пикселей: отрицательное число диодов ({})", total_pixels));
  }
  const auto wanted = static_cast<std::size_t>(total_pixels);
  PixelMap map;
  map.reserve(wanted);
  for (const ModelRecord& model : models) {
    for (std::int64_t p = 0; p < model.pixel_count && map.size() < wanted; ++p) {
      map.push_back({&model, p});
    }
    if (map.size() == wanted) break;
  }
  map.resize(wanted);
  return map;
}

SmartFrameRule::SmartFrameRule(const PixelMap& pixel_map, std::vector<PixelLook> looks)
    : looks_(std::move(looks)), num_leds_(pixel_map.size()) {
  if (looks_.empty()) looks_.emplace_back();
  looks_[0] = PixelLook{};
  for (std::size_t led = 0; led < pixel_map.size(); ++led) {
    const PixelMapEntry& e = pixel_map[led];
    if (e.model == nullptr) continue;
    mapped_leds_ = led + 1;
    const std::uint32_t look = e.look < looks_.size() ? e.look : 0;
    if (look != 0) plain_ = false;
    // start_channel - 1 < 2^63 and the offset is below the LED count, so this fits in 64 bits
    // unsigned even for a saturated start channel.
    const std::uint64_t offset = static_cast<std::uint64_t>(e.model->start_channel - 1) +
                                 static_cast<std::uint64_t>(e.pixel_offset) * 3;
    if (!runs_.empty()) {
      Run& last = runs_.back();
      if (last.first_led + last.led_count == led && last.look == look) {
        // The pixel the run would show next, forwards, backwards or the same one again.
        const auto next = [&](int step) {
          const std::uint64_t span = std::uint64_t{last.led_count} * 3;
          switch (step) {
            case 1:
              return last.channel_offset + span == offset;
            case -1:
              return last.channel_offset >= span && last.channel_offset - span == offset;
            default:
              return last.channel_offset == offset;
          }
        };
        if (last.led_count == 1) {
          for (const int step : {1, -1, 0}) {
            if (next(step)) {
              last.step = step;
              break;
            }
          }
        }
        if (next(last.step)) {
          ++last.led_count;
          continue;
        }
      }
    }
    runs_.push_back({led, 1, offset, 1, look});
  }
}

void SmartFrameRule::operator()(ByteView frame_bytes, const ColorOrder& order,
                                std::span<std::uint8_t> out) const {
  assert(out.size() == num_leds_ * 3);
  if (num_leds_ == 0) return;
  // The one bound every pixel is tested against.
  const std::uint64_t available = frame_bytes.size();
  const std::uint8_t* frame = frame_bytes.data();
  std::uint8_t* dst = out.data();
  std::size_t written = 0;  // LEDs filled so far, in LED order
  for (const Run& run : runs_) {
    if (run.first_led > written) {
      std::memset(dst + written * 3, 0, (run.first_led - written) * 3);
    }
    std::uint8_t* to = dst + run.first_led * 3;
    if (run.step == 1) {
      // Whole pixels of this run that lie in the frame; no partial pixel is read.
      std::size_t inside = 0;
      if (run.channel_offset < available) {
        inside = static_cast<std::size_t>(
            std::min<std::uint64_t>(run.led_count, (available - run.channel_offset) / 3));
      }
      if (inside != 0) std::memcpy(to, frame + run.channel_offset, inside * 3);
      std::memset(to + inside * 3, 0, (run.led_count - inside) * 3);
    } else {
      for (std::size_t i = 0; i < run.led_count; ++i, to += 3) {
        const std::uint64_t at =
            run.step == 0 ? run.channel_offset : run.channel_offset - std::uint64_t{i} * 3;
        if (at < available && available - at >= 3) {
          std::memcpy(to, frame + at, 3);
        } else {
          std::memset(to, 0, 3);
        }
      }
    }
    written = run.first_led + run.led_count;
  }
  std::memset(dst + written * 3, 0, (num_leds_ - written) * 3);
  // Black stays black in any order and through any value table, so only the LEDs up to the
  // last model pixel need turning.
  if (plain_) {
    to_grb_in_place(out.first(mapped_leds_ * 3), order);
    return;
  }
  for (const Run& run : runs_) {
    const PixelLook& look = looks_[run.look];
    const auto pixels = out.subspan(run.first_led * 3, run.led_count * 3);
    to_grb_in_place(pixels, look.own_order ? look.order : order);
    if (look.scaled) {
      for (std::uint8_t& v : pixels) v = look.values[v];
    }
  }
}

}  // namespace fseq2ws2
