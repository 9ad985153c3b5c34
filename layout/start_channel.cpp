/*
 * Sorts a StartChannel text into its form by its first character and its colons, then reads the
 * parts that form needs. The form is filled in step by step but handed out only once every part
 * has been read; otherwise the result is nullopt. Numbers are not range-checked here, and names
 * are not looked up.
 */
#include "start_channel.h"

#include "fseq2ws2/base/whole_number.h"

namespace fseq2ws2 {

namespace {

bool has_colon(std::string_view text) { return text.find(':') != std::string_view::npos; }

}  // namespace

std::optional<StartChannelForm> parse_start_channel(std::string_view text) {
  const std::string_view sc = trim(text);
  StartChannelForm form;
  const std::size_t colon = sc.find(':');
  if (colon == std::string_view::npos) {
    const auto n = try_parse_whole_number(sc);
    if (!n) return std::nullopt;
    form.number = *n;
    return form;
  }
  const std::string_view head = trim(sc.substr(0, colon));
  const std::string_view rest = sc.substr(colon + 1);
  // Refuses ":5", and keeps front() below from being called on an empty view, which is undefined.
  if (head.empty()) return std::nullopt;

  const char sigil = head.front();
  if (sigil == '#') {
    // "#U:N" or "#IP:U:N"; the universe and channel count from 1.
    const std::string_view after = sc.substr(1);
    // A colon is certain to be found, since sc holds one after the '#'. "#3:20" splits into a "3"
    // and b "20"; "#A:3:20" gives b "3:20", whose own colon marks the longer form.
    const std::size_t first = after.find(':');
    const std::string_view a = after.substr(0, first);
    const std::string_view b = after.substr(first + 1);
    const std::size_t second = b.find(':');
    std::optional<std::int64_t> universe, number;
    if (second == std::string_view::npos) {
      form.kind = StartChannelForm::Kind::universe;
      universe = try_parse_whole_number(a);
      number = try_parse_whole_number(b);
    } else {
      const std::string_view c = b.substr(second + 1);
      if (has_colon(c)) return std::nullopt;
      form.kind = StartChannelForm::Kind::ip_universe;
      form.name = std::string(trim(a));
      if (form.name.empty()) return std::nullopt;
      universe = try_parse_whole_number(b.substr(0, second));
      number = try_parse_whole_number(c);
    }
    if (!universe || !number) return std::nullopt;
    form.universe = *universe;
    form.number = *number;
    return form;
  }

  // These forms take exactly one colon, so a model or controller name containing one is refused.
  if (has_colon(rest)) return std::nullopt;
  const auto number = try_parse_whole_number(rest);
  if (!number) return std::nullopt;
  form.number = *number;

  if (sigil == '>' || sigil == '<' || sigil == '@' || sigil == '!') {
    form.name = std::string(trim(head.substr(1)));
    if (form.name.empty()) return std::nullopt;
    form.kind = sigil == '@'   ? StartChannelForm::Kind::from_model_start
                : sigil == '!' ? StartChannelForm::Kind::controller
                               : StartChannelForm::Kind::after_model;
    // '>' and '<' both give after_model; this flag alone tells them apart.
    form.chained = sigil == '>';
    return form;
  }
  // With no sigil the head must be a number: "2:5" is output 2, channel 5, while "Name:5" falls
  // through to nullopt.
  if (const auto output = try_parse_whole_number(head)) {
    form.kind = StartChannelForm::Kind::output;
    form.output = *output;
    return form;
  }
  return std::nullopt;
}

}  // namespace fseq2ws2
