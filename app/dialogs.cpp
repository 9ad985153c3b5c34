/*
 * Builds the file and message dialogs and wraps them in functions that show them modally and free
 * them afterwards. Building is separate from showing, so a dialog can be examined without a modal
 * loop.
 */
#include "dialogs.h"

#include <QFileDialog>

namespace fseq2ws2 {

std::unique_ptr<QFileDialog> make_open_file_dialog(QWidget* parent, const QString& title,
                                                   const QStringList& filters) {
  auto dialog = std::make_unique<QFileDialog>(parent, title);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters(filters);
  // first() must not be called on an empty list.
  if (!filters.isEmpty()) dialog->selectNameFilter(filters.first());
  return dialog;
}

std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, QMessageBox::Icon icon,
                                              const QString& title, const QString& text) {
  return std::make_unique<QMessageBox>(icon, title, text, QMessageBox::Ok, parent);
}

Dialogs desktop_dialogs() {
  Dialogs dialogs;
  dialogs.open_file = [](QWidget* parent, const QString& title, const QStringList& filters) {
    const auto dialog = make_open_file_dialog(parent, title, filters);
    // Cancelling gives an empty path, which callers take as no choice.
    if (dialog->exec() != QDialog::Accepted) return QString();
    // value(0) yields an empty string for an empty list, where indexing would be invalid.
    return dialog->selectedFiles().value(0);
  };
  dialogs.message = [](QWidget* parent, QMessageBox::Icon icon, const QString& title,
                       const QString& text) {
    make_message_box(parent, icon, title, text)->exec();
  };
  return dialogs;
}

}  // namespace fseq2ws2
