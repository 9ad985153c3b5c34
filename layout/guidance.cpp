/*
 * Holds a fixed block of Russian advice on xLights layout and export settings and sends it to the
 * host's log. The text is a compile-time table that is walked from top to bottom, so its order is
 * the order the user reads.
 */
#include "guidance.h"

#include <array>
#include <string_view>

namespace fseq2ws2 {

namespace {

// One entry a log line, each exactly as the user reads it.
// clang-format off
constexpr std::array<std::string_view, 17> kGuidanceLines = {
    "\n============================================================",
    "ℹ️ ИНСТРУКЦИЯ ДЛЯ xLights (защита от 'зацепления' линий):",
    "============================================================",
    "1. Настройка моделей:",
    "   • В Layout → Model → 'Gap' установите ≥1 между линиями",
    "   • ИЛИ точно рассчитайте StartChannel: конец линии N = начало линии N+1 - 1",
    "   • Пример: линия 1 (14 пикс) → каналы 1-42, линия 2 → начинать с 43",
    "",
    "2. Экспорт FSEQ:",
    "   • Sequence → Export → FSEQ",
    "   • ☑️ ОБЯЗАТЕЛЬНО включите 'Zero out unused channels'",
    "   • ☐ Отключите 'Compressed' для отладки (в продакшене можно включить)",
    "",
    "3. Проверка:",
    "   • После экспорта откройте FSEQ в FPP или редакторе —",
    "     убедитесь, что между линиями все каналы = 0",
    "============================================================",
};
// clang-format on

}  // namespace

void log_guidance(Host& host) {
  // Each entry is one log call; the line break that opens the first entry travels inside that same
  // message. The table's declared size must follow its entries: a size left too large would log
  // extra blank lines.
  for (std::string_view line : kGuidanceLines) host.log_msg(line);
}

}  // namespace fseq2ws2
