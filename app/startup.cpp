#include "startup.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>
#include <ostream>

#include "bundled_font.h"
#include "converter_app.h"
#include "fseq2ws2/base/error.h"
#include "window_texts.h"

namespace fseq2ws2 {

bool quantizer_ready(const std::function<bool()>& self_test, std::ostream& err) {
  if (self_test()) return true;
  err << window_text::quantizer_failed << "\nСтек вызовов:\n" << current_trace() << std::flush;
  return false;
}

int run_window(Dialogs dialogs) {
  QWidget root;
  root.setWindowIcon(QIcon(QStringLiteral(":/fseq2ws2/fseq2ws2.png")));
  FSEQConverterApp app(root);
  app.dialogs = std::move(dialogs);
  root.show();
  return QApplication::exec();
}

int app_main(int& argc, char** argv, const std::function<bool()>& self_test, std::ostream& err) {
  if (!quantizer_ready(self_test, err)) return 1;

  QApplication application(argc, argv);
  load_bundled_fonts(bundled_fonts_dir());
  QApplication::setApplicationName(QStringLiteral("fseq2ws2"));
  // Lets the desktop match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("fseq2ws2"));
  // The window is Russian whatever the desktop's language, and so are the buttons and labels of
  // Qt's own dialogs; without the translation files they stay English.
  QTranslator qt_texts;
  if (qt_texts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qt_texts);
  return run_window();
}

}  // namespace fseq2ws2
