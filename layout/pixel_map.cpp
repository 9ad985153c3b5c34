#include "pixel_map.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "fseq2ws2/base/error.h"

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
  for (const Run& run : runs_) plain_ = plain_ && run.step == 1;
}

namespace {

// LED i of `count` shows the pixel at byte `first + i * step` of the frame, in order `o`, its
// values through `values` when given. The bound is tested once when the whole run lies inside.
template <bool Scaled>
void gather_run(std::uint64_t first, std::int64_t step, std::size_t count, const ColorOrder& o,
                const std::array<std::uint8_t, 256>* values, const std::uint8_t* frame,
                std::uint64_t available, std::uint8_t* to) {
  const std::uint64_t last =
      first + static_cast<std::uint64_t>(step * static_cast<std::int64_t>(count - 1));
  const std::uint64_t high = std::max(first, last);
  const bool inside = high < available && available - high >= 3;
  std::uint64_t at = first;
  for (std::size_t i = 0; i < count; ++i, to += 3, at += static_cast<std::uint64_t>(step)) {
    if (!inside && !(at < available && available - at >= 3)) {
      to[0] = to[1] = to[2] = 0;
      continue;
    }
    const std::uint8_t* px = frame + at;
    if constexpr (Scaled) {
      to[0] = (*values)[px[o.green]];
      to[1] = (*values)[px[o.red]];
      to[2] = (*values)[px[o.blue]];
    } else {
      to[0] = px[o.green];
      to[1] = px[o.red];
      to[2] = px[o.blue];
    }
  }
}

}  // namespace

void SmartFrameRule::gather(const Run& run, const ColorOrder& order,
                            const std::array<std::uint8_t, 256>* values, const std::uint8_t* frame,
                            std::uint64_t available, std::uint8_t* to) {
  const std::int64_t step = std::int64_t{run.step} * 3;
  if (values != nullptr) {
    gather_run<true>(run.channel_offset, step, run.led_count, order, values, frame, available, to);
  } else {
    gather_run<false>(run.channel_offset, step, run.led_count, order, nullptr, frame, available,
                      to);
  }
}

void SmartFrameRule::show_cut_pixel(ByteView frame, const ColorOrder& order,
                                    std::span<std::uint8_t> out) const {
  const std::uint64_t available = frame.size();
  // The pixel starts one or two bytes before the frame's end.
  for (std::uint64_t back = 1; back <= 2 && back <= available; ++back) {
    const std::uint64_t at = available - back;
    std::array<std::uint8_t, 3> px{};
    std::memcpy(px.data(), frame.data() + at, static_cast<std::size_t>(back));
    for (const Run& run : runs_) {
      // The LEDs of the run that show the pixel at `at`.
      std::size_t first = 0, count = 0;
      if (run.step == 0) {
        if (run.channel_offset == at) count = run.led_count;
      } else if (run.step > 0 ? at >= run.channel_offset : at <= run.channel_offset) {
        const std::uint64_t apart =
            run.step > 0 ? at - run.channel_offset : run.channel_offset - at;
        if (apart % 3 == 0 && apart / 3 < run.led_count) {
          first = static_cast<std::size_t>(apart / 3);
          count = 1;
        }
      }
      if (count == 0) continue;
      const PixelLook& look = looks_[run.look];
      const ColorOrder& o = look.own_order ? look.order : order;
      const auto value = [&](std::uint8_t v) { return look.scaled ? look.values[v] : v; };
      for (std::size_t i = first; i < first + count; ++i) {
        std::uint8_t* to = out.data() + (run.first_led + i) * 3;
        to[0] = value(px[o.green]);
        to[1] = value(px[o.red]);
        to[2] = value(px[o.blue]);
      }
    }
  }
}

void SmartFrameRule::operator()(ByteView frame_bytes, const ColorOrder& order,
                                std::span<std::uint8_t> out, bool whole) const {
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
    if (run.step == 1 && run.look == 0) {
      // Whole pixels of this run that lie in the frame; no partial pixel is read. Turned into
      // GRB below, in one pass over many runs.
      std::size_t inside = 0;
      if (run.channel_offset < available) {
        inside = static_cast<std::size_t>(
            std::min<std::uint64_t>(run.led_count, (available - run.channel_offset) / 3));
      }
      if (inside != 0) std::memcpy(to, frame + run.channel_offset, inside * 3);
      std::memset(to + inside * 3, 0, (run.led_count - inside) * 3);
    } else {
      // Gathered, reordered and looked up in one pass.
      const PixelLook& look = looks_[run.look];
      gather(run, look.own_order ? look.order : order, look.scaled ? &look.values : nullptr, frame,
             available, to);
    }
    written = run.first_led + run.led_count;
  }
  std::memset(dst + written * 3, 0, (num_leds_ - written) * 3);
  // Black stays black in any order, so only the LEDs up to the last model pixel need turning.
  if (plain_) {
    to_grb_in_place(out.first(mapped_leds_ * 3), order);
  } else {
    for (const Run& run : runs_) {
      if (run.step == 1 && run.look == 0) {
        to_grb_in_place(out.subspan(run.first_led * 3, run.led_count * 3), order);
      }
    }
  }
  if (whole) show_cut_pixel(frame_bytes, order, out);
}

}  // namespace fseq2ws2
