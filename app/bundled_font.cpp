/*
 * Registers the font files of one folder with Qt and works out that folder from where the
 * program's executable lies.
 */
#include "bundled_font.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

namespace fseq2ws2 {

int load_bundled_fonts(const QString& dir) {
  int loaded = 0;
  const QDir folder(dir);
  const auto files =
      folder.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDir::Name);
  // addApplicationFont gives -1 for a file it cannot load, which is then not counted.
  for (const QString& name : files)
    if (QFontDatabase::addApplicationFont(folder.filePath(name)) >= 0) ++loaded;
  return loaded;
}

QString bundled_fonts_dir() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fonts"));
}

}  // namespace fseq2ws2
