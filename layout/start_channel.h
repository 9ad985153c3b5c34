#pragma once
// The forms in which xLights writes a model's StartChannel attribute, read into their parts.
// Working out the channel they name needs the other models and the networks file: that is the
// placement's job.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fseq2ws2 {

struct StartChannelForm {
  enum class Kind {
    absolute,          // "N": channel N
    controller,        // "!Name:N": channel N of controller Name
    after_model,       // ">Model:N" (chained) or "<Model:N": N channels after Model's last one
    from_model_start,  // "@Model:N": channel N counted from Model's first channel
    universe,          // "#U:N": channel N of universe U (the first output that has it)
    ip_universe,       // "#IP:U:N": channel N of universe U at address IP
    output,            // "O:N": channel N of output O of the networks file (files before 2020)
  };
  Kind kind = Kind::absolute;
  std::string name;  // controller, model or IP address
  std::int64_t universe = 0;
  std::int64_t output = 0;
  std::int64_t number = 0;  // N; 1 is the first channel of whatever the form refers to
  bool chained = false;     // ">": the referenced model must sit on a controller
};

// Nullopt when the text fits none of the forms. Numbers go through the program's whole-number
// reader, so white space around them and a sign are accepted; names are trimmed, as xLights
// trims them.
std::optional<StartChannelForm> parse_start_channel(std::string_view text);

}  // namespace fseq2ws2
