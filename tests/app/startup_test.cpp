// Start-up: the quantiser check before any window, then the window and its event loop, which
// ends when the window is closed, during a run too.
#include "startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <filesystem>
#include <sstream>

#include "fseq_builder.h"
#include "window_support.h"

namespace fseq2ws2::testing {
namespace {

// Drives the two halves of start-up separately: the check, given as a stub that returns true or
// false, with its refusal text read back from a string stream, and the blocking window loop.
// Because run_window returns only once the loop has ended, whatever acts on the window is queued
// on qApp beforehand and runs inside the loop. converter_window finds the window from there, and
// later confirms that it has gone.
const char* const refusal =
    "Ошибка запуска: квантователь палитры не прошёл самопроверку, конвертер не может работать.";

TEST(WindowStartup, QuantizerCheckPassesOrExplainsWhyNot) {
  for (const bool passes : {true, false}) {
    SCOPED_TRACE(passes);
    std::ostringstream err;
    EXPECT_EQ(quantizer_ready([passes] { return passes; }, err), passes);
    if (passes) {
      EXPECT_EQ(err.str(), "");
    } else {
      EXPECT_EQ(err.str().rfind(std::string(refusal) + "\nСтек вызовов:\n", 0), 0u) << err.str();
      // The heading after the refusal takes 26 bytes in UTF-8, two per Cyrillic letter, so passing
      // 40 leaves at least 15 bytes of trace.
      EXPECT_GT(err.str().size(), std::string(refusal).size() + 40) << "no call stack";
    }
  }
}

TEST(WindowStartup, FailedQuantizerCheckEndsTheProgramBeforeAnyWindow) {
  std::ostringstream err;
  int argc = 1;
  char name[] = "fseq2ws2";
  char* argv[] = {name, nullptr};
  const auto windows_before = QApplication::topLevelWidgets().size();
  bool checked = false;
  // The comma expression records that the check was called, then makes it fail.
  EXPECT_EQ(app_main(
                argc, argv, [&] { return checked = true, false; }, err),
            1);
  EXPECT_TRUE(checked);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windows_before);
  EXPECT_NE(err.str().find(refusal), std::string::npos);
}

// Matches visible windows only, so a closed window gives nullptr even if its object still exists.
QWidget* converter_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == qs("FSEQ → WS2 Конвертер | Tavrimo")) return w;
  return nullptr;
}

TEST(WindowStartup, WindowShowsTheDefaultsAndTheLoopEndsWhenItIsClosed) {
  QString ready_log;
  QStringList entries;
  QMetaObject::invokeMethod(
      qApp,
      [&] {
        QWidget* root = converter_window();
        ASSERT_NE(root, nullptr);
        for (QLineEdit* e : root->findChildren<QLineEdit*>()) entries << e->text();
        root->close();
      },
      Qt::QueuedConnection);
  FakeDialogs fake;
  EXPECT_EQ(run_window(fake.dialogs()), 0);
  // In form order: .fseq, XML, LEDs, frames, segments. A callback that never ran leaves the list
  // empty and fails here.
  EXPECT_EQ(entries, QStringList({"", "", "629", "0", ""}));
  EXPECT_EQ(converter_window(), nullptr);
}

// The user closes the window while a run is under way: the run stops, the event loop ends as
// soon as the run has returned, and the program can end.
TEST(WindowStartup, ClosingTheWindowDuringARunEndsTheProgram) {
  TempDir dir;
  const std::string fseq = dir.file("show.fseq");
  write_file(fseq, make_fseq(30, 5, pattern_frames(30, 5)));
  bool ran = false;
  QMetaObject::invokeMethod(
      qApp,
      [&] {
        QWidget* root = converter_window();
        ASSERT_NE(root, nullptr);
        const auto entries = root->findChildren<QLineEdit*>();
        ASSERT_EQ(entries.size(), 5);
        entries[0]->setText(QString::fromStdString(fseq));
        entries[2]->setText(qs("10"));
        // Posted before the click, because click() runs the conversion inside itself; the close
        // waits in the queue until the run lets events through.
        QCoreApplication::postEvent(root->windowHandle(), new QCloseEvent);
        for (QPushButton* b : root->findChildren<QPushButton*>())
          if (b->text() == qs("🚀 Конвертировать в WS2")) b->click(), ran = true;
      },
      Qt::QueuedConnection);
  FakeDialogs fake;
  EXPECT_EQ(run_window(fake.dialogs()), 0);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(fake.boxes.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("show_ws2.bin")));
}

}  // namespace
}  // namespace fseq2ws2::testing
