#pragma once
// Made-up LED shows for the benchmarks, so figures do not hang on a real show file that not
// every machine has. make_show_frames imitates what xLights sequences look like to the
// quantiser: props (stretches of the strip) each running a timeline of effects - long smooth
// fades, colour-wheel chases, rainbow gradients, twinkles of a few rare colours, strobes,
// pulses and black gaps - which on 3072 LEDs x 6000 frames gives some tens of thousands of
// distinct colours. make_noise_frames is the worst case: every byte random.
// Both give frame after frame, LED after LED, 3 bytes red, green, blue per LED.
#include <cstdint>
#include <vector>

namespace fseq2ws2::bench {

std::vector<std::uint8_t> make_show_frames(std::uint32_t leds, std::uint32_t frames,
                                           std::uint32_t seed);

std::vector<std::uint8_t> make_noise_frames(std::uint32_t leds, std::uint32_t frames,
                                            std::uint32_t seed);

}  // namespace fseq2ws2::bench
