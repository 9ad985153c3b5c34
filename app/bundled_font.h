#pragma once
// Fonts that travel with the program. A Windows installation always has Segoe UI, but a bare
// system (a Wine prefix, a stripped-down Windows) may have no usable font at all, and Qt then
// draws every label empty. The Windows zip carries DejaVu Sans in a fonts/ folder next to the
// program; a Linux install has no such folder and keeps using the desktop's fonts.
#include <QString>

namespace fseq2ws2 {

// Registers every .ttf/.otf in `dir` with Qt as an application font and gives how many were
// taken. Needs a QGuiApplication. A missing folder is not an error: nothing is loaded.
int load_bundled_fonts(const QString& dir);

// The fonts/ folder next to the program.
QString bundled_fonts_dir();

}  // namespace fseq2ws2
