#pragma once
// The program's one reader of whole numbers typed by people or stored in layout files:
// optional white space, an optional sign, one or more decimal digits, optional white space.
// Values beyond 64 bits saturate, so a 30-digit number behaves as a very large one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fseq2ws2 {

// Nullopt when the text is not a whole number.
std::optional<std::int64_t> try_parse_whole_number(std::string_view text);

// Throws Error("Не является целым числом: «text»") when the text is not a whole number.
std::int64_t parse_whole_number(std::string_view text);

// Removes white space at both ends (space, tab, line breaks, vertical tab, form feed).
std::string_view trim(std::string_view text);

// 1234567 -> "1,234,567"; negative numbers keep their sign.
std::string group_digits(std::int64_t value);

}  // namespace fseq2ws2
