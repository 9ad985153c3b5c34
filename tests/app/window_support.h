#pragma once
// What the window tests share: one QApplication for the whole suite, a window whose dialogs are
// answered by the test, and ways to find the widgets by their object names.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "converter_app.h"

// Colours in failure messages as #rrggbb.
inline void PrintTo(const QColor& c, std::ostream* os) { *os << c.name().toStdString(); }

namespace fseq2ws2::testing {

inline QString qs(const char* utf8) { return QString::fromUtf8(utf8); }

struct BoxCall {
  QWidget* parent;
  QMessageBox::Icon icon;
  QString title;
  QString text;
};

struct FileCall {
  QWidget* parent;
  QString title;
  QStringList filters;
};

// Records every box and file dialog; file dialogs take their answers from `file_answers` in
// order (an empty text is a cancel).
struct FakeDialogs {
  std::vector<BoxCall> boxes;
  std::vector<FileCall> file_calls;
  std::deque<QString> file_answers;
  // Called with each box as it is shown, while the run waits for it.
  std::function<void(const BoxCall&)> on_box;

  Dialogs dialogs();
};

// The main window with the converter built on it, shown (offscreen) as the program shows it.
struct TestWindow {
  TestWindow();

  QWidget root;
  FSEQConverterApp app{root};
  FakeDialogs fake;

  // The widget of that class with this object name; fails the test when there is not exactly
  // one.
  template <class W>
  W* named(const char* name) {
    const QList<W*> found = root.findChildren<W*>(QString::fromUtf8(name));
    if (found.size() != 1) ADD_FAILURE() << found.size() << " widgets named " << name;
    return found.size() == 1 ? found.front() : nullptr;
  }
  // A form row by its object name ("fseq_row", "num_leds_row", ...).
  QWidget* row(const char* name) { return named<QWidget>(name); }
  QPushButton* convert_button();
  QImage grab();
  // Where a widget's rectangle lies in the main window.
  QRect in_root(const QWidget& w) const;
};

// The suite's build folder (the test program lives in its tests/ subfolder).
std::string build_dir();

}  // namespace fseq2ws2::testing
