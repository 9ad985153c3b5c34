#pragma once
// The window's two typefaces. Segoe UI and Consolas are Windows fonts; where they are missing
// (every Linux desktop) the families after them stand in with similar metrics, and the colour
// emoji font comes last so that emoji in captions and log lines are drawn in colour rather than
// by whatever monochrome symbol font fontconfig would pick.
#include <QFont>
#include <QStringList>

namespace fseq2ws2 {

QStringList ui_font_families();
QStringList mono_font_families();

// Segoe UI at the given point size.
QFont ui_font(int point_size, bool bold = false);
// Consolas at the given point size.
QFont mono_font(int point_size);

}  // namespace fseq2ws2
