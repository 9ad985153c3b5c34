/*
 * Gives the window tests their surroundings: gtest's global environment holds the QApplication,
 * fake dialogs log each call and answer from a queue, and a shown window is wired to those fakes.
 * A TestWindow has to be built inside a running test, because its widgets need the QApplication
 * that lives from SetUp to TearDown. The dialog callbacks capture the FakeDialogs by address, so
 * it must not move while the app can still call them.
 */
#include "window_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

namespace fseq2ws2::testing {

namespace {
// One QApplication for all tests of the suite, made before the first and gone after the last.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication keeps a reference to argc and uses argv later, so both are members declared
  // before app_ and outlive it.
  int argc_ = 1;
  char name_[10] = "app_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
// gtest takes ownership of the environment and deletes it.
[[maybe_unused]] auto* const qt_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);
}  // namespace

Dialogs FakeDialogs::dialogs() {
  Dialogs d;
  d.open_file = [this](QWidget* parent, const QString& title, const QStringList& filters) {
    file_calls.push_back({parent, title, filters});
    if (file_answers.empty()) return QString();
    QString answer = file_answers.front();
    file_answers.pop_front();
    return answer;
  };
  d.message = [this](QWidget* parent, QMessageBox::Icon icon, const QString& title,
                     const QString& text) {
    boxes.push_back({parent, icon, title, text});
    if (on_box) on_box(boxes.back());
  };
  return d;
}

TestWindow::TestWindow() {
  app.dialogs = fake.dialogs();
  root.show();
  QApplication::processEvents();
}

QPushButton* TestWindow::convert_button() { return named<QPushButton>("convert"); }

QImage TestWindow::grab() { return root.grab().toImage(); }

QRect TestWindow::in_root(const QWidget& w) const {
  return QRect(w.mapTo(&root, QPoint(0, 0)), w.size());
}

std::string build_dir() {
  return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/.."))
      .absolutePath()
      .toStdString();
}

}  // namespace fseq2ws2::testing
