#pragma once
// xlights_networks.xml: the controllers and outputs of a show, laid out back to back in the
// channel space. Models whose StartChannel names a controller ("!Name:N"), a universe ("#U:N",
// "#IP:U:N") or an output of an old file ("O:N") are placed through it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fseq2ws2 {

// The networks file's usual name; xLights keeps it beside the layout file.
inline constexpr char networks_file_name[] = "xlights_networks.xml";

struct NetworkController {
  std::string name;
  bool player_only = false;        // its channels exist, but models cannot start on it
  std::int64_t start_channel = 0;  // 1-based; 0 for a controller without outputs
  std::int64_t channel_count = 0;
};

struct NetworkOutput {
  std::string ip;             // IP outputs only
  std::int64_t universe = 0;  // E1.31 / Art-Net universe, or the output's id for other kinds
  std::int64_t start_channel = 0;
  std::int64_t channel_count = 0;
};

struct Networks {
  std::vector<NetworkController> controllers;  // file order
  std::vector<NetworkOutput> outputs;          // all controllers' outputs, file order
  // First channel of each `network` element in file order, for the "O:N" form of old files.
  std::vector<std::int64_t> network_starts;

  // Null when no controller has that exact name.
  const NetworkController* find_controller(std::string_view name) const;
  // The controller whose channels hold `channel` (1-based), or null.
  const NetworkController* controller_at(std::int64_t channel) const;
  // Channel `number` of the first output with that universe (and that IP, unless `ip` is
  // empty); nullopt when no output has it.
  std::optional<std::int64_t> universe_channel(std::string_view ip, std::int64_t universe,
                                               std::int64_t number) const;
};

// Throws Error(reason) when the file cannot be read or is not well-formed.
Networks read_networks_file(const std::string& path);

}  // namespace fseq2ws2
