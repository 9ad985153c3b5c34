#include "synthetic_show.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace fseq2ws2::bench {

namespace {

// splitmix64: tiny, fast and good enough to make scenes and sparkles look random.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
  }
  std::uint32_t between(std::uint32_t lo, std::uint32_t hi) { return lo + below(hi - lo + 1); }

 private:
  std::uint64_t state_;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// The fully saturated colour wheel in 1536 steps (6 x 256), as LED effects draw it.
Rgb wheel(std::uint32_t hue) {
  hue %= 1536;
  const auto up = static_cast<std::uint8_t>(hue & 255);
  const auto down = static_cast<std::uint8_t>(255 - up);
  switch (hue >> 8) {
    case 0:
      return {255, up, 0};
    case 1:
      return {down, 255, 0};
    case 2:
      return {0, 255, up};
    case 3:
      return {0, down, 255};
    case 4:
      return {up, 0, 255};
    default:
      return {255, 0, down};
  }
}

Rgb scale(Rgb c, std::uint32_t level) {  // level 0..255
  return {static_cast<std::uint8_t>(c.r * level / 255),
          static_cast<std::uint8_t>(c.g * level / 255),
          static_cast<std::uint8_t>(c.b * level / 255)};
}

Rgb mix(Rgb a, Rgb b, std::uint32_t t) {  // t 0..65536 from a to b
  auto one = [t](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>((x * (65536 - t) + y * t + 32768) >> 16);
  };
  return {one(a.r, b.r), one(a.g, b.g), one(a.b, b.b)};
}

Rgb random_colour(Rng& rng) {
  // Mostly wheel colours at a random brightness, now and then a pastel or white, as
  // sequencers pick them.
  if (rng.below(5) == 0) {
    return mix(wheel(rng.below(1536)), Rgb{255, 255, 255}, rng.between(16384, 49152));
  }
  return scale(wheel(rng.below(1536)), rng.between(96, 255));
}

enum class Effect { fade, wash, chase, rainbow, plasma, twinkle, strobe, pulse, black };

Effect pick_effect(Rng& rng) {
  const std::uint32_t roll = rng.below(100);
  if (roll < 20) return Effect::fade;
  if (roll < 28) return Effect::wash;
  if (roll < 40) return Effect::chase;
  if (roll < 50) return Effect::rainbow;
  if (roll < 56) return Effect::plasma;
  if (roll < 68) return Effect::twinkle;
  if (roll < 76) return Effect::strobe;
  if (roll < 88) return Effect::pulse;
  return Effect::black;
}

// One scene of one prop: an effect with its settings, held for `length` frames.
struct Scene {
  Effect effect = Effect::black;
  std::uint32_t start = 0, length = 1;
  Rgb a, b;
  std::array<Rgb, 3> sparkles;
  std::uint32_t speed = 1, period = 16, lit = 4, density = 8, hue = 0, level = 255;
  std::uint32_t chance = 0;  // twinkle starts per 65536 LED-frames
};

Scene make_scene(Rng& rng, std::uint32_t start) {
  Scene s;
  s.effect = pick_effect(rng);
  s.start = start;
  // Fades are the long, slow ones; strobes and gaps short.
  switch (s.effect) {
    case Effect::fade:
      s.length = rng.between(200, 1500);
      break;
    case Effect::strobe:
    case Effect::black:
      s.length = rng.between(20, 150);
      break;
    default:
      s.length = rng.between(80, 600);
  }
  s.a = random_colour(rng);
  s.b = rng.below(4) == 0 ? Rgb{} : random_colour(rng);
  for (Rgb& c : s.sparkles) c = random_colour(rng);
  s.speed = rng.between(1, 6);
  s.period = rng.between(8, 48);
  s.lit = rng.between(2, s.period / 2);
  s.density = rng.between(1, 12);
  s.hue = rng.below(1536);
  s.level = rng.below(3) == 0 ? rng.between(64, 200) : 255;
  s.chance = rng.between(300, 3000);
  return s;
}

// A prop: a stretch of LEDs with its own timeline and the decaying glow of its twinkles.
struct Prop {
  std::uint32_t first = 0, count = 0;
  Scene scene;
  std::vector<std::uint8_t> glow;
  std::vector<std::uint8_t> glow_colour;
};

void draw(Prop& prop, std::uint32_t frame, Rng& rng, std::uint8_t* out) {
  const Scene& s = prop.scene;
  const std::uint32_t t = frame - s.start;
  auto put = [out](std::uint32_t led, Rgb c) {
    out[3 * led] = c.r;
    out[3 * led + 1] = c.g;
    out[3 * led + 2] = c.b;
  };
  switch (s.effect) {
    case Effect::fade: {
      const Rgb c = mix(s.a, s.b, static_cast<std::uint32_t>(std::uint64_t{t} * 65536 / s.length));
      for (std::uint32_t i = 0; i < prop.count; ++i) put(prop.first + i, c);
      break;
    }
    case Effect::wash: {
      // A gradient from one colour to the other along the prop, scrolling.
      for (std::uint32_t i = 0; i < prop.count; ++i) {
        const std::uint32_t at = (i * s.density + t * s.speed) % (2 * prop.count);
        const std::uint32_t along = at < prop.count ? at : 2 * prop.count - 1 - at;
        put(prop.first + i,
            mix(s.a, s.b, static_cast<std::uint32_t>(std::uint64_t{along} * 65536 / prop.count)));
      }
      break;
    }
    case Effect::plasma: {
      // Two slow waves, one steering the hue and one the brightness, as in butterfly effects.
      for (std::uint32_t i = 0; i < prop.count; ++i) {
        const double x = i * 0.05 * s.density;
        const double y = t * 0.02 * s.speed;
        const double hue = 768 + 767 * std::sin(x + y) * std::cos(0.7 * x - 0.3 * y);
        const double light = 0.5 + 0.5 * std::sin(0.37 * x + 1.3 * y);
        put(prop.first + i, scale(wheel(s.hue + static_cast<std::uint32_t>(hue)),
                                  64 + (static_cast<std::uint32_t>(light * 48) * 4)));
      }
      break;
    }
    case Effect::chase: {
      // Lit blocks running along the prop, each a step further round the wheel, with a tail.
      for (std::uint32_t i = 0; i < prop.count; ++i) {
        const std::uint32_t run = i + t * s.speed;
        const std::uint32_t phase = run % s.period;
        if (phase >= s.lit) {
          put(prop.first + i, Rgb{});
          continue;
        }
        const Rgb c = wheel(s.hue + (run / s.period) * 96);
        put(prop.first + i, scale(c, s.level * (s.lit - phase) / s.lit));
      }
      break;
    }
    case Effect::rainbow: {
      for (std::uint32_t i = 0; i < prop.count; ++i) {
        put(prop.first + i, scale(wheel(s.hue + i * s.density + t * s.speed * 4), s.level));
      }
      break;
    }
    case Effect::twinkle: {
      // A dim bed with sparkles of a few rare colours that flash and fade out.
      const Rgb bed = scale(s.a, 40);
      for (std::uint32_t i = 0; i < prop.count; ++i) {
        std::uint8_t& glow = prop.glow[i];
        glow = static_cast<std::uint8_t>(glow * 7 / 8);
        if ((rng.next() & 0xFFFF) < s.chance) {
          glow = 255;
          prop.glow_colour[i] = static_cast<std::uint8_t>(rng.below(3));
        }
        put(prop.first + i,
            glow < 8 ? bed : mix(bed, s.sparkles[prop.glow_colour[i]], glow * 257u));
      }
      break;
    }
    case Effect::strobe: {
      const bool on = t % (s.period / 4 + 2) == 0;
      const Rgb c =
          on ? (s.b.r == 0 && s.b.g == 0 && s.b.b == 0 ? Rgb{255, 255, 255} : s.a) : Rgb{};
      for (std::uint32_t i = 0; i < prop.count; ++i) put(prop.first + i, c);
      break;
    }
    case Effect::pulse: {
      const double wave = 0.5 - 0.5 * std::cos(6.283185307179586 * t / (s.period * 4.0));
      const Rgb c = scale(s.a, static_cast<std::uint32_t>(20 + 235 * wave));
      for (std::uint32_t i = 0; i < prop.count; ++i) put(prop.first + i, c);
      break;
    }
    case Effect::black:
      std::memset(out + 3 * std::size_t{prop.first}, 0, 3 * std::size_t{prop.count});
      break;
  }
}

}  // namespace

std::vector<std::uint8_t> make_show_frames(std::uint32_t leds, std::uint32_t frames,
                                           std::uint32_t seed) {
  const std::size_t frame_bytes = 3 * std::size_t{leds};
  std::vector<std::uint8_t> out(frame_bytes * frames);
  if (leds == 0 || frames == 0) return out;
  Rng rng(seed);
  // Props of uneven sizes, as a yard of arches, a matrix and a tree would be.
  std::vector<Prop> props;
  for (std::uint32_t first = 0; first < leds;) {
    const std::uint32_t count = std::min(leds - first, rng.between(50, 900));
    Prop prop;
    prop.first = first;
    prop.count = count;
    prop.scene = make_scene(rng, 0);
    prop.glow.assign(count, 0);
    prop.glow_colour.assign(count, 0);
    props.push_back(std::move(prop));
    first += count;
  }
  for (std::uint32_t f = 0; f < frames; ++f) {
    std::uint8_t* frame = out.data() + f * frame_bytes;
    for (Prop& prop : props) {
      if (f - prop.scene.start >= prop.scene.length) prop.scene = make_scene(rng, f);
      draw(prop, f, rng, frame);
    }
  }
  return out;
}

std::vector<std::uint8_t> make_noise_frames(std::uint32_t leds, std::uint32_t frames,
                                            std::uint32_t seed) {
  std::vector<std::uint8_t> out(3 * std::size_t{leds} * frames);
  Rng rng(seed);
  std::size_t i = 0;
  for (; i + 8 <= out.size(); i += 8) {
    const std::uint64_t v = rng.next();
    std::memcpy(out.data() + i, &v, 8);
  }
  for (const std::uint64_t v = rng.next(); i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(v >> (8 * (i % 8)));
  }
  return out;
}

}  // namespace fseq2ws2::bench
