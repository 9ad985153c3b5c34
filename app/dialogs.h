#pragma once
// The window's modal dialogs, reached through replaceable functions: the program shows the real
// ones, tests answer them in place without a modal loop of their own.
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QFileDialog;
class QWidget;

namespace fseq2ws2 {

struct Dialogs {
  // A file-open dialog with the given title and file-type filters (the first one in force);
  // gives back the chosen path, or an empty text when the user cancelled.
  std::function<QString(QWidget* parent, const QString& title, const QStringList& filters)>
      open_file;
  // A modal message box with the icon, the title, the text and one OK button; returns once the
  // user has closed it.
  std::function<void(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                     const QString& text)>
      message;
};

// The real dialogs: the two builders below, shown modally.
Dialogs desktop_dialogs();

// An open dialog for one existing file, with no starting folder and no file name given (Qt then
// starts in the working folder).
std::unique_ptr<QFileDialog> make_open_file_dialog(QWidget* parent, const QString& title,
                                                   const QStringList& filters);
std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, QMessageBox::Icon icon,
                                              const QString& title, const QString& text);

}  // namespace fseq2ws2
