#include "usage_texts.h"

#include <fmt/format.h>

#include <regex>

namespace fseq2ws2 {

namespace {

// CLI11 gives no fields, only its message; each kind of error is read back by its known shape.
struct Shape {
  std::regex pattern;
  std::string (*text)(const std::smatch& m);
};

// "1 раз", "3 раза", "5 раз", "22 раза".
std::string times(const std::string& digits) {
  const int n = std::stoi(digits.size() > 4 ? digits.substr(digits.size() - 4) : digits);
  const bool few = n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14);
  return digits + (few ? " раза" : " раз");
}

std::string join_quoted(const std::string& words) {
  std::string out;
  std::size_t at = 0;
  while (at < words.size()) {
    const std::size_t space = std::min(words.find(' ', at), words.size());
    if (space > at) out += (out.empty() ? "«" : ", «") + words.substr(at, space - at) + "»";
    at = space + 1;
  }
  return out;
}

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = [] {
    std::vector<Shape> s;
    auto add = [&](const char* re, std::string (*text)(const std::smatch&)) {
      s.push_back({std::regex(re), text});
    };
    add(R"(^The following arguments? (?:was|were) not expected: (.*)$)", [](const std::smatch& m) {
      return "лишние или неизвестные параметры: " + join_quoted(m[1]);
    });
    add(R"(^(\S+): At Most (\d+) required but received (\d+)$)", [](const std::smatch& m) {
      return fmt::format("{} указан {}, а допускается не больше {}", m[1].str(), times(m[3]),
                         m[2].str());
    });
    add(R"(^(\S+): At least (\d+) required but received (\d+)$)", [](const std::smatch& m) {
      return fmt::format("{} указан {}, а нужно не меньше {}", m[1].str(), times(m[3]), m[2].str());
    });
    add(R"(^(\S+): (\d+) required \S+ missing$)",
        [](const std::smatch& m) { return fmt::format("у {} не указано значение", m[1].str()); });
    add(R"(^Expected (?:exactly|at least) (\d+) arguments to (\S+), got (\d+)$)",
        [](const std::smatch& m) {
          return fmt::format("{} ждёт значений: {}, а получено {}", m[2].str(), m[1].str(),
                             m[3].str());
        });
    add(R"(^(\S+) was given a disallowed flag override$)", [](const std::smatch& m) {
      return fmt::format("{} — флаг, значение ему не указывается", m[1].str());
    });
    add(R"(^(\S+): (.*) not in \{(.*)\}$)", [](const std::smatch& m) {
      std::string allowed = m[3];
      for (char& c : allowed)
        if (c == ',') c = ' ';
      return fmt::format("у {} недопустимое значение «{}»; допустимы: {}", m[1].str(), m[2].str(),
                         join_quoted(allowed));
    });
    add(R"(^(\S+): (?:too many inputs for a flag|Should be true/false or a number)$)",
        [](const std::smatch& m) {
          return fmt::format("{} — флаг, значение ему не указывается", m[1].str());
        });
    add(R"(^The value (.*) is not an allowed value for (\S+)$)", [](const std::smatch& m) {
      return fmt::format("у {} недопустимое значение «{}»", m[2].str(), m[1].str());
    });
    add(R"(^Could not convert: (\S+) = (.*)$)", [](const std::smatch& m) {
      return fmt::format("у {} недопустимое значение «{}»", m[1].str(), m[2].str());
    });
    add(R"(^(\S+) is required$)",
        [](const std::smatch& m) { return fmt::format("не указан {}", m[1].str()); });
    add(R"(^(\S+) requires (\S+)$)", [](const std::smatch& m) {
      return fmt::format("{} нужен вместе с {}", m[1].str(), m[2].str());
    });
    add(R"(^(\S+) excludes (\S+)$)", [](const std::smatch& m) {
      return fmt::format("{} нельзя указывать вместе с {}", m[1].str(), m[2].str());
    });
    add(R"(^(\S+): .*$)",
        [](const std::smatch& m) { return fmt::format("недопустимое значение у {}", m[1].str()); });
    return s;
  }();
  return all;
}

}  // namespace

std::string usage_error_text(const CLI::ParseError& e) {
  const std::string message = e.what();
  std::smatch m;
  for (const Shape& shape : shapes()) {
    if (std::regex_match(message, m, shape.pattern)) return shape.text(m);
  }
  return "параметры командной строки не разобраны";
}

}  // namespace fseq2ws2
