// The form: values bound both ways to their inputs, the file pickers, and the dialogs behind
// them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>

#include "window_support.h"

namespace fseq2ws2::testing {
namespace {

// Passes a missing row on as null, so that the caller's ASSERT_NE reports it rather than a crash
// here.
QLineEdit* entry_of(QWidget* row) { return row ? row->findChild<QLineEdit*>() : nullptr; }

struct TextValueCase {
  const char* row;
  // Points to an accessor that returns the property by reference, so one table entry serves both
  // to read the value and to assign it.
  QProperty<QString>& (FSEQConverterApp::*value)();
};
const TextValueCase text_values[] = {
    {.row = "fseq_row", .value = &FSEQConverterApp::fseq_path},
    {.row = "xml_row", .value = &FSEQConverterApp::xml_path},
    {.row = "num_leds_row", .value = &FSEQConverterApp::num_leds},
    {.row = "frames_row", .value = &FSEQConverterApp::frame_count_override},
    {.row = "segments_row", .value = &FSEQConverterApp::segments},
};

// One window serves all the rows, so each case runs with the text of the earlier rows still in
// place. No events are processed between a change and its check: both directions have to update at
// once.
TEST(WindowForm, EveryTextValueFollowsItsEntryAndTheEntryFollowsTheValue) {
  TestWindow w;
  for (const TextValueCase& c : text_values) {
    SCOPED_TRACE(c.row);
    QLineEdit* entry = entry_of(w.row(c.row));
    ASSERT_NE(entry, nullptr);
    QProperty<QString>& value = (w.app.*c.value)();
    // Text is kept exactly as entered: blanks, Cyrillic, anything.
    const QString typed = qs("  /тест/путь 12 ");
    entry->setText(typed);
    EXPECT_EQ(value.value(), typed);
    value = qs("задано");
    EXPECT_EQ(entry->text(), qs("задано"));
  }
}

// Sends a real key press instead of calling setText, so the entry's own key handling takes part.
// The 5 lands after the 629 already there, which gives 6295. The value is read without Enter or a
// loss of focus, so a binding that waited for the end of editing would fail.
TEST(WindowForm, TypingIntoAnEntryReachesItsValueAtOnce) {
  TestWindow w;
  QLineEdit* leds = entry_of(w.row("num_leds_row"));
  ASSERT_NE(leds, nullptr);
  leds->setFocus();
  QKeyEvent key(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
  QApplication::sendEvent(leds, &key);
  EXPECT_EQ(w.app.num_leds().value(), qs("6295"));
}

TEST(WindowForm, ColourOrderChoiceIsBoundAndRefusesTypedText) {
  TestWindow w;
  auto* choice = w.row("color_order_row")->findChild<QComboBox*>("choice");
  ASSERT_NE(choice, nullptr);
  // Positions count from 0, so 4 is the fifth order, BGR.
  choice->setCurrentIndex(4);
  EXPECT_EQ(w.app.color_order().value(), qs("BGR"));
  w.app.color_order() = qs("GBR");
  EXPECT_EQ(choice->currentText(), qs("GBR"));

  // Qt gives a combo box a line edit only when it is editable, so null means there is no place for
  // free text.
  EXPECT_EQ(choice->lineEdit(), nullptr);
  const QStringList orders = {"RGB", "GRB", "RBG", "BRG", "BGR", "GBR"};
  for (const char* typed : {"x", "Q", "1"}) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, qs(typed));
    QApplication::sendEvent(choice, &key);
    // A combo box that is not editable may still use a key to search its items and move the
    // selection. The check therefore asks only that the value is one of the six orders, not that
    // it stayed GBR.
    EXPECT_TRUE(orders.contains(w.app.color_order().value())) << typed;
  }
}

// The box starts checked, so the single click has to turn the value off; setting the property then
// has to tick the box again without a click.
TEST(WindowForm, AutoZeroCheckboxIsBoundBothWays) {
  TestWindow w;
  auto* box = w.row("auto_zero_row")->findChild<QCheckBox*>("caption");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(w.app.auto_zero().value());
  box->click();
  EXPECT_FALSE(w.app.auto_zero().value());
  w.app.auto_zero() = true;
  EXPECT_TRUE(box->isChecked());
}

struct PickCase {
  const char* row;
  QProperty<QString>& (FSEQConverterApp::*value)();
  const char* title;
  QStringList filters;
  const char* answer;  // "" = cancelled
};
// Each file row appears twice, once with a path picked and once cancelled, with the same title and
// filters expected both times.
const PickCase picks[] = {
    {.row = "fseq_row",
     .value = &FSEQConverterApp::fseq_path,
     .title = "Выберите файл анимации (.fseq)",
     .filters = {"FSEQ Animation (*.fseq)", "Все файлы (*.*)"},
     .answer = "/shows/новогоднее шоу.fseq"},
    {.row = "fseq_row",
     .value = &FSEQConverterApp::fseq_path,
     .title = "Выберите файл анимации (.fseq)",
     .filters = {"FSEQ Animation (*.fseq)", "Все файлы (*.*)"},
     .answer = ""},
    {.row = "xml_row",
     .value = &FSEQConverterApp::xml_path,
     .title = "Выберите xlights_rgbeffects.xml",
     .filters = {"xLights Project (xlights_rgbeffects.xml)", "Все файлы (*.*)"},
     .answer = "/shows/xlights_rgbeffects.xml"},
    {.row = "xml_row",
     .value = &FSEQConverterApp::xml_path,
     .title = "Выберите xlights_rgbeffects.xml",
     .filters = {"xLights Project (xlights_rgbeffects.xml)", "Все файлы (*.*)"},
     .answer = ""},
};

// The browse button of each file row asks with that row's title and filters; a pick replaces
// whatever was typed, a cancel leaves it, an empty value included.
TEST(WindowForm, BrowseButtonsPickIntoTheirOwnRow) {
  for (const PickCase& c : picks) {
    // Both starting texts matter: a cancel that cleared the entry would go unnoticed if it had
    // been empty, and a pick has to replace text as well as fill a blank.
    for (const char* before : {"", "набрано вручную"}) {
      SCOPED_TRACE(std::string(c.row) + " / answer '" + c.answer + "' / before '" + before + "'");
      // A new window for each combination keeps the count of dialog calls at 1 and the other file
      // row empty, which the checks below rely on.
      TestWindow w;
      QWidget* row = w.row(c.row);
      ASSERT_NE(row, nullptr);
      QLineEdit* entry = entry_of(row);
      entry->setText(qs(before));
      // The answer has to be in place before the click, since the results are checked as soon as
      // click() returns.
      w.fake.file_answers.push_back(qs(c.answer));
      row->findChild<QPushButton*>("browse")->click();

      ASSERT_EQ(w.fake.file_calls.size(), 1u);
      EXPECT_EQ(w.fake.file_calls[0].parent, &w.root);
      EXPECT_EQ(w.fake.file_calls[0].title, qs(c.title));
      EXPECT_EQ(w.fake.file_calls[0].filters, c.filters);
      // An empty answer leads back to the text from before: with "набрано вручную" typed and a
      // cancel, that same text is expected in both the value and the entry.
      const QString expected = *c.answer ? qs(c.answer) : qs(before);
      EXPECT_EQ(((w.app.*c.value)()).value(), expected);
      EXPECT_EQ(entry->text(), expected);
      EXPECT_FALSE(entry->isReadOnly());
      // The other file row is untouched.
      for (auto other : {&FSEQConverterApp::fseq_path, &FSEQConverterApp::xml_path})
        if (other != c.value) {
          EXPECT_EQ((w.app.*other)().value(), QString());
        }
    }
  }
}

// Inspects the dialog as it is built, without opening it, so no user or screen interaction is
// needed.
TEST(WindowForm, OpenDialogStartsOnTheFirstFilterWithNoFolderOrName) {
  QWidget parent;
  const QStringList filters = {"xLights Project (xlights_rgbeffects.xml)", "Все файлы (*.*)"};
  const auto dialog =
      make_open_file_dialog(&parent, qs("Выберите xlights_rgbeffects.xml"), filters);
  EXPECT_EQ(dialog->parentWidget(), &parent);
  EXPECT_EQ(dialog->windowTitle(), qs("Выберите xlights_rgbeffects.xml"));
  EXPECT_EQ(dialog->nameFilters(), filters);
  EXPECT_EQ(dialog->selectedNameFilter(), filters.first());
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
  // With no folder given, the dialog stands in the process's current directory. Both sides are
  // made absolute so that a relative spelling of the same folder still compares equal.
  EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir::current().absolutePath());
}

TEST(WindowForm, MessageBoxesHaveTheirSignTitleTextAndOneOkButton) {
  QWidget parent;
  for (const QMessageBox::Icon icon :
       {QMessageBox::Critical, QMessageBox::Warning, QMessageBox::Information}) {
    const auto box = make_message_box(&parent, icon, qs("Заголовок"), qs("Текст\n\nстрока"));
    EXPECT_EQ(box->parentWidget(), &parent);
    EXPECT_EQ(box->icon(), icon);
    EXPECT_EQ(box->windowTitle(), qs("Заголовок"));
    // The blank line inside the text has to come through unchanged.
    EXPECT_EQ(box->text(), qs("Текст\n\nстрока"));
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    // standardButtons() does not report custom buttons, so the count is what rules out an extra
    // one beside Ok.
    EXPECT_EQ(box->buttons().size(), 1);
  }
}

}  // namespace
}  // namespace fseq2ws2::testing
