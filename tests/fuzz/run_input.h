#pragma once
// How one input of the whole-run fuzz target is laid out, shared by the target and the seed
// maker. Six text lines, then the layout file, then the FSEQ file:
//
//   <LED count text>\n<frame text>\n<colour order text>\n<segments text>\n
//   <flags>\n<length of the layout file in bytes, decimal>\n<layout bytes><FSEQ bytes>
//
// Flags: the first character's lowest bit is auto_zero; the second character picks the layout
// path: '0' none, '1' the layout file, '2' a folder, '3' a path at which nothing exists (by its
// value modulo 4). A missing line reads as empty and a missing length as 0, so every byte
// string is an input. Texts stay readable in the corpus and mutate like the form's fields.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fseq2ws2::fuzz {

enum class LayoutPath { none, file, folder, missing };

struct RunInput {
  std::string num_leds;
  std::string frame_count_override;
  std::string color_order;
  std::string segments;
  bool auto_zero = true;
  LayoutPath layout = LayoutPath::none;
  std::span<const std::uint8_t> layout_bytes;
  std::span<const std::uint8_t> fseq_bytes;
};

inline RunInput parse_run_input(std::span<const std::uint8_t> data) {
  std::string_view rest(reinterpret_cast<const char*>(data.data()), data.size());
  std::size_t consumed = 0;
  auto line = [&]() {
    const std::size_t nl = rest.find('\n');
    const std::string_view l = rest.substr(0, nl);
    const std::size_t taken = nl == std::string_view::npos ? rest.size() : nl + 1;
    rest.remove_prefix(taken);
    consumed += taken;
    return std::string(l);
  };
  RunInput in;
  in.num_leds = line();
  in.frame_count_override = line();
  in.color_order = line();
  in.segments = line();
  const std::string flags = line();
  in.auto_zero = flags.empty() || (static_cast<unsigned char>(flags[0]) & 1) != 0;
  if (flags.size() > 1)
    in.layout = static_cast<LayoutPath>(static_cast<unsigned char>(flags[1]) % 4);
  const std::string length_text = line();
  std::size_t layout_length = 0;
  std::from_chars(length_text.data(), length_text.data() + length_text.size(), layout_length);
  layout_length = std::min(layout_length, rest.size());
  in.layout_bytes = data.subspan(consumed, layout_length);
  in.fseq_bytes = data.subspan(consumed + layout_length);
  return in;
}

inline std::string encode_run_input(const RunInput& in) {
  std::string out = in.num_leds + "\n" + in.frame_count_override + "\n" + in.color_order + "\n" +
                    in.segments + "\n";
  out += in.auto_zero ? '1' : '0';
  out += static_cast<char>('0' + static_cast<int>(in.layout));
  out += "\n" + std::to_string(in.layout_bytes.size()) + "\n";
  out.append(in.layout_bytes.begin(), in.layout_bytes.end());
  out.append(in.fseq_bytes.begin(), in.fseq_bytes.end());
  return out;
}

}  // namespace fseq2ws2::fuzz
