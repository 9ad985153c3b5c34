#pragma once
// CLI11 explains usage errors in English only; these are the console tool's own words for them.
#include <CLI/CLI.hpp>
#include <string>

namespace fseq2ws2 {

// The end of --help: the exit statuses, which scripts test.
inline constexpr const char* exit_status_text =
    "Код выхода: 0 — все файлы сконвертированы, 1 — хотя бы один нет, 2 — ошибка в параметрах.";

// The Russian text for a usage error found while parsing the command line.
std::string usage_error_text(const CLI::ParseError& e);

}  // namespace fseq2ws2
