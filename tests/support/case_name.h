#pragma once
// A GoogleTest case name spelled from the text a case reads, so that a listing says which text a
// case is about ("!Tree:301" -> ExclTreeColon301) and stays the same from run to run. Letters
// and digits are kept, a space becomes '_', every other character a word: distinct texts give
// distinct names, and GoogleTest refuses a table whose names collide anyway.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace fseq2ws2::testing {

inline std::string case_name(std::string_view text) {
  static constexpr std::pair<char, std::string_view> words[] = {
      {' ', "_"},  {'\t', "Tab"},  {'!', "Excl"}, {'#', "Hash"},  {'@', "At"},   {'<', "Lt"},
      {'>', "Gt"}, {':', "Colon"}, {'.', "Dot"},  {',', "Comma"}, {'+', "Plus"}, {'-', "Minus"},
  };
  if (text.empty()) return "Empty";
  std::string name;
  for (const char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name += c;
      continue;
    }
    const auto* word = std::find_if(std::begin(words), std::end(words),
                                    [c](const auto& w) { return w.first == c; });
    if (word != std::end(words)) {
      name += word->second;
    } else {
      constexpr char digits[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(c);
      name += {'X', digits[byte >> 4], digits[byte & 15]};
    }
  }
  return name;
}

}  // namespace fseq2ws2::testing
