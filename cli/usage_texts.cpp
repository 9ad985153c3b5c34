/*
 * Turns a CLI11 parse error into a Russian sentence by matching its English message against known
 * wordings. translate() tries the patterns in order and the first fit wins, so the looser ones
 * stand near the end. cut() splits the message around fixed phrases, and the pieces fill a Russian
 * template. A message that fits no pattern gets one general sentence.
 */
#include "usage_texts.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <utility>

namespace fseq2ws2 {

namespace {

using Parts = std::pair<std::string, std::string>;

// `text` cut at the first `mark`: what comes before and after it, or nothing without the mark.
std::optional<Parts> cut(std::string_view text, std::string_view mark) {
  const std::size_t at = text.find(mark);
  if (at == std::string_view::npos) return std::nullopt;
  return Parts{std::string(text.substr(0, at)), std::string(text.substr(at + mark.size()))};
}

bool is_digits(std::string_view text) {
  // Empty text must fail here, as times() passes its digits to std::stoi, which throws on it.
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "1 раз", "3 раза", "5 раз", "22 раза".
std::string times(const std::string& digits) {
  // The word form hangs on the last two digits alone, and keeping at most four stops stoi() from
  // overflowing on a long number.
  const int n = std::stoi(digits.size() > 4 ? digits.substr(digits.size() - 4) : digits);
  // 22 has last digit 2 and takes "раза"; 12 has it too, but 12 to 14 are excepted and take "раз".
  const bool few = n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14);
  return digits + (few ? " раза" : " раз");
}

std::string join_quoted(std::string_view words, char separator) {
  std::string out;
  std::size_t at = 0;
  while (at < words.size()) {
    // After the last separator find() returns npos; without min(), end + 1 would wrap to 0 and the
    // loop would start over.
    const std::size_t end = std::min(words.find(separator, at), words.size());
    if (end > at)
      out += (out.empty() ? "«" : ", «") + std::string(words.substr(at, end - at)) + "»";
    at = end + 1;
  }
  return out;
}

// "NAME: N required but received M" read after the given middle words.
std::optional<std::string> count_text(std::string_view message, std::string_view middle,
                                      const char* format) {
  const auto name = cut(message, middle);
  if (!name) return std::nullopt;
  const auto counts = cut(name->second, " required but received ");
  if (!counts || !is_digits(counts->first) || !is_digits(counts->second)) return std::nullopt;
  // The message gives the required count first, the template the received one: "--leds: At Most 1
  // required but received 2" becomes "--leds указан 2 раза, а допускается не больше 1".
  return fmt::format(fmt::runtime(format), name->first, times(counts->second), counts->first);
}

// CLI11 gives no fields, only its English message; each kind is read back by its known shape.
std::optional<std::string> translate(std::string_view m) {
  for (const std::string_view lead : {"The following argument was not expected: ",
                                      "The following arguments were not expected: "}) {
    if (m.starts_with(lead)) {
      return "лишние или неизвестные параметры: " + join_quoted(m.substr(lead.size()), ' ');
    }
  }
  if (auto t = count_text(m, ": At Most ", "{} указан {}, а допускается не больше {}")) return t;
  if (auto t = count_text(m, ": At least ", "{} указан {}, а нужно не меньше {}")) return t;
  if (m.ends_with(" missing")) {
    // " missing" alone is too loose an ending, so " required " must also follow the name, as in
    // "--leds: 1 required INT missing".
    if (const auto name = cut(m, ": ");
        name && name->second.find(" required ") != std::string::npos)
      return fmt::format("у {} не указано значение", name->first);
  }
  if (m.ends_with(" was given a disallowed flag override") ||
      m.ends_with(": too many inputs for a flag") ||
      m.ends_with(": Should be true/false or a number")) {
    // The name ends at the first space or ": ", whichever comes sooner. A search that finds
    // nothing yields npos, the largest value, so min() passes it over.
    const std::size_t end = std::min(m.find(' '), m.find(": "));
    return fmt::format("{} — флаг, значение ему не указывается", m.substr(0, end));
  }
  if (m.starts_with("Expected exactly ") || m.starts_with("Expected at least ")) {
    // 18 and 17 are the lengths of "Expected at least " and "Expected exactly ", so the rest
    // begins with the count.
    const auto rest =
        cut(m.substr(m.find("least ") != std::string_view::npos ? 18 : 17), " arguments to ");
    if (rest) {
      if (const auto name = cut(rest->second, ", got ")) {
        return fmt::format("{} ждёт значений: {}, а получено {}", name->first, rest->first,
                           name->second);
      }
    }
  }
  if (m.ends_with("}")) {
    if (const auto name = cut(m, ": ")) {
      if (const auto value = cut(name->second, " not in {")) {
        // Leaves out the closing brace, which the ends_with() test has assured: "A,B}" is listed
        // as «A», «B».
        const std::string_view allowed(value->second.data(), value->second.size() - 1);
        return fmt::format("у {} недопустимое значение «{}»; допустимы: {}", name->first,
                           value->first, join_quoted(allowed, ','));
      }
    }
  }
  if (m.starts_with("The value ")) {
    // Here the value comes before the option's name, so the pieces go into the template swapped;
    // "Could not convert" below has the name first.
    if (const auto value = cut(m.substr(10), " is not an allowed value for "))
      return fmt::format("у {} недопустимое значение «{}»", value->second, value->first);
  }
  if (m.starts_with("Could not convert: ")) {
    if (const auto value = cut(m.substr(19), " = "))
      return fmt::format("у {} недопустимое значение «{}»", value->first, value->second);
  }
  if (m.ends_with(" is required")) return fmt::format("не указан {}", m.substr(0, m.size() - 12));
  if (const auto pair = cut(m, " requires "))
    return fmt::format("{} нужен вместе с {}", pair->first, pair->second);
  if (const auto pair = cut(m, " excludes "))
    return fmt::format("{} нельзя указывать вместе с {}", pair->first, pair->second);
  // Kept for last, because many of the messages matched above also start with an option's name and
  // would lose their detail here.
  if (m.starts_with("-")) {
    if (const auto name = cut(m, ": "))
      return fmt::format("недопустимое значение у {}", name->first);
  }
  return std::nullopt;
}

}  // namespace

std::string usage_error_text(const CLI::ParseError& e) {
  return translate(e.what()).value_or("параметры командной строки не разобраны");
}

}  // namespace fseq2ws2
