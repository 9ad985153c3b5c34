#include "fonts.h"

namespace fseq2ws2 {

QStringList ui_font_families() {
  return {QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
          QStringLiteral("Noto Color Emoji")};
}

QStringList mono_font_families() {
  // No second monospaced family: Noto Sans Mono would draw ℹ in black and white before the
  // emoji font is asked.
  return {QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
          QStringLiteral("Noto Color Emoji")};
}

namespace {
QFont font_of(const QStringList& families, int point_size, bool bold) {
  QFont font;
  font.setFamilies(families);
  font.setPointSize(point_size);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  return font;
}
}  // namespace

QFont ui_font(int point_size, bool bold) { return font_of(ui_font_families(), point_size, bold); }

QFont mono_font(int point_size) { return font_of(mono_font_families(), point_size, false); }

}  // namespace fseq2ws2
