#pragma once
// Every text the window itself shows, each written once. The run's own log lines and box texts
// live beside the run in conversion/ and layout/.

namespace fseq2ws2::window_text {

inline constexpr char window_title[] = "FSEQ → WS2 Конвертер | Tavrimo";
inline constexpr char title[] = "✨ FSEQ → WS2 Конвертер";
inline constexpr char subtitle[] =
    "Индексный формат с палитрой 256 цветов. Защита от 'зацепления' линий через "
    "xlights_rgbeffects.xml";

inline constexpr char row_fseq[] = "1. Файл анимации (.fseq):";
inline constexpr char row_xml[] = "2. xlights_rgbeffects.xml (рекомендуется):";
inline constexpr char hint_xml[] = "Автоматически защитит от 'зацепления' линий и мусора в каналах";
inline constexpr char controller_caption[] = "Контроллер:";
inline constexpr char all_models[] = "Все модели";
inline constexpr char row_num_leds[] = "3. Количество светодиодов:";
inline constexpr char hint_num_leds[] = "Максимум 3072 для ESP32-S3, 1200 для ESP8266";
inline constexpr char row_frames[] = "4. Кадры (0 = все из файла):";
inline constexpr char hint_frames[] = "Паузы сохраняются автоматически";
inline constexpr char row_color_order[] = "5. Цветовая схема в FSEQ:";
inline constexpr char row_segments[] = "6. Распределение по контроллерам:";
inline constexpr char hint_segments[] = "Пример: 560,1000,320 → три файла для трёх контроллеров";
inline constexpr char row_auto_zero[] = "✅ Автоматически обнулять неактивные пиксели";
inline constexpr char hint_auto_zero[] =
    "Рекомендуется: предотвращает артефакты от 'мусора' в FSEQ";

inline constexpr char browse_button[] = "📁 Выбрать";
inline constexpr char convert_button[] = "🚀 Конвертировать в WS2";
inline constexpr char log_ready[] =
    "✅ Готов к конвертации. Укажите xlights_rgbeffects.xml для защиты от 'зацепления'!";

inline constexpr char pick_fseq_title[] = "Выберите файл анимации (.fseq)";
inline constexpr char pick_xml_title[] = "Выберите xlights_rgbeffects.xml";
// Qt's filter syntax: a name, then the patterns in brackets.
inline constexpr char filter_fseq[] = "FSEQ Animation (*.fseq)";
inline constexpr char filter_xml[] = "xLights Project (xlights_rgbeffects.xml)";
inline constexpr char filter_all[] = "Все файлы (*.*)";

// Start-up, when the built-in quantiser fails its own check.
inline constexpr char quantizer_failed[] =
    "Ошибка запуска: квантователь палитры не прошёл самопроверку, конвертер не может работать.";

}  // namespace fseq2ws2::window_text
