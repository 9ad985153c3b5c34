/*
 * Reads xLights' networks XML into controllers, outputs and their absolute channels, and answers
 * lookups on the result. Builder gets the elements in file order and hands out channels from one
 * running counter, next_, so the order of the `network` elements decides where outputs lie. A
 * `network` inside a `Controller` extends that controller, while one at depth 1 gets a controller
 * of its own. The lookups scan linearly and return the first match.
 */
#include "fseq2ws2/layout/networks.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "channel_math.h"
#include "fseq2ws2/base/whole_number.h"
#include "xml_reader.h"

namespace fseq2ws2 {

namespace {

// A DMX universe carries at most this many channels; xLights cuts larger sizes down to it.
constexpr std::int64_t kUniverseChannels = 512;

std::int64_t number_or(const XmlAttributes& atts, std::string_view name, std::int64_t fallback) {
  const char* text = atts.find(name);
  if (text == nullptr) return fallback;
  return try_parse_whole_number(text).value_or(fallback);
}

// The fallback serves only a missing attribute: one that is present but blank gives an empty
// string.
std::string text_or(const XmlAttributes& atts, std::string_view name, std::string_view fallback) {
  const char* text = atts.find(name);
  return std::string(trim(text != nullptr ? std::string_view(text) : fallback));
}

bool is_universe_type(std::string_view type) {
  return type == "E131" || type == "ArtNet" || type == "KINET";
}

class Builder {
 public:
  std::string element(const XmlElement& e) {
    if (e.depth == 1 && e.name == "Controller") {
      start_controller(e.attributes);
    } else if (e.name == "network" && (e.depth == 1 || (e.depth == 2 && in_controller_))) {
      // A flat network ends the controller before it. While the flag is set, controllers.back() is
      // the open controller, which add_network relies on for nested networks.
      if (e.depth == 1) in_controller_ = false;
      add_network(e.attributes, e.depth == 1);
    } else if (e.depth == 1) {
      in_controller_ = false;
    }
    return {};
  }

  Networks take() { return std::move(networks_); }

 private:
  void start_controller(const XmlAttributes& atts) {
    in_controller_ = true;
    NetworkController c;
    c.name = text_or(atts, "Name", fmt::format("Controller_{}", networks_.controllers.size() + 1));
    taken_.insert(c.name);
    c.player_only = text_or(atts, "Protocol", "") == "Player Only";
    networks_.controllers.push_back(std::move(c));
  }

  // One `network` element: one output, or in old files one or more consecutive universes.
  // `flat` elements stand for a controller of their own, named by their description.
  void add_network(const XmlAttributes& atts, bool flat) {
    const std::string type = text_or(atts, "NetworkType", "");
    const bool universes = is_universe_type(type);
    std::int64_t channels = std::max<std::int64_t>(0, number_or(atts, "MaxChannels", 0));
    if (universes) channels = std::min(channels, kUniverseChannels);
    const std::int64_t count =
        flat && universes ? std::max<std::int64_t>(1, number_or(atts, "NumUniverses", 1)) : 1;
    const std::int64_t first_universe = universes
                                            ? number_or(atts, "BaudRate", 1)
                                            : number_or(atts, "Id", number_or(atts, "BaudRate", 0));
    const std::string ip = text_or(atts, "ComPort", "");

    // One entry per `network` element, not per universe: placement looks up the start of output n
    // as entry n - 1.
    networks_.network_starts.push_back(next_);
    if (flat) {
      NetworkController c;
      c.name = unique_name(text_or(atts, "Description", "Unnamed"));
      networks_.controllers.push_back(std::move(c));
    }
    NetworkController& owner = networks_.controllers.back();
    // With next_ at 1, a flat E131 element with BaudRate 5, MaxChannels 512 and NumUniverses 3
    // gives universes 5, 6 and 7 at channels 1, 513 and 1025, and leaves next_ at 1537.
    for (std::int64_t u = 0; u < count; ++u) {
      NetworkOutput o;
      o.ip = ip;
      o.universe = saturating_add(first_universe, u);
      o.start_channel = next_;
      o.channel_count = channels;
      // next_ is at least 1, so a start of 0 means no output yet; a first output without channels
      // still fixes the start.
      if (owner.channel_count == 0 && owner.start_channel == 0) owner.start_channel = next_;
      owner.channel_count = saturating_add(owner.channel_count, channels);
      next_ = saturating_add(next_, channels);
      networks_.outputs.push_back(std::move(o));
    }
  }

  // xLights turns each network of an old flat list into a controller named after its
  // description, "Unnamed" when it has none; a name already taken gets "_1", "_2", ... The
  // search for a prefix goes on where it last stopped: the names it passed stay taken.
  std::string unique_name(std::string wanted) {
    // A blank description arrives here empty, since text_or's own fallback does not cover it.
    if (wanted.empty()) wanted = "Unnamed";
    std::string name = wanted;
    if (taken_.count(name) != 0) {
      std::int64_t& next = next_suffix_[wanted];
      do {
        name = fmt::format("{}_{}", wanted, ++next);
      } while (taken_.count(name) != 0);
    }
    taken_.insert(name);
    return name;
  }

  Networks networks_;
  std::int64_t next_ = 1;
  bool in_controller_ = false;
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, std::int64_t> next_suffix_;
};

}  // namespace

const NetworkController* Networks::find_controller(std::string_view name) const {
  for (const NetworkController& c : controllers) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Subtracting the start rather than adding the count to it keeps the test from overflowing near
// the top of the range. With start 1 and count 512, channel 512 matches and 513 does not.
const NetworkController* Networks::controller_at(std::int64_t channel) const {
  for (const NetworkController& c : controllers) {
    if (c.channel_count > 0 && channel >= c.start_channel &&
        channel - c.start_channel < c.channel_count) {
      return &c;
    }
  }
  return nullptr;
}

std::optional<std::int64_t> Networks::universe_channel(std::string_view ip, std::int64_t universe,
                                                       std::int64_t number) const {
  for (const NetworkOutput& o : outputs) {
    // An empty ip matches outputs at any address. `number` is not compared with the output's
    // channel count here.
    if (o.universe != universe || (!ip.empty() && o.ip != ip)) continue;
    return nth_channel(o.start_channel, number);
  }
  return std::nullopt;
}

Networks read_networks_file(const std::string& path) {
  Builder builder;
  read_xml_file(path, [&](const XmlElement& e) { return builder.element(e); });
  return builder.take();
}

}  // namespace fseq2ws2
