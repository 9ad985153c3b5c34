#pragma once
// The controllers a window user may convert on their own: those of the layout's networks file
// that hold placed RGB pixel models, each with the LEDs its strip would have.
#include <cstdint>
#include <string>
#include <vector>

namespace fseq2ws2 {

struct ControllerPixels {
  std::string name;
  std::int64_t pixels = 0;  // LEDs of its strip, the ports' null pixels and groups included
};

// In the networks file's order. Empty when the layout file cannot be read or placed, has no
// networks file beside it, or no controller holds a pixel model: the window then offers no
// choice.
std::vector<ControllerPixels> layout_controllers(const std::string& xml_path);

// "ESP32 крыльцо — 840 пикс."
std::string controller_choice_text(const ControllerPixels& controller);

}  // namespace fseq2ws2
