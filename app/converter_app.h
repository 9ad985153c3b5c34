#pragma once
// The converter's window: a fixed white card with the seven-row form, the progress bar, the
// convert button and the log. The class owns the seven form values (observable, bound both ways
// to their inputs), the progress bar and the log; every other widget belongs to the main
// window's widget tree, each widget named so that it can be found (QObject::objectName). The run
// talks to it through WindowHost (window_host.h).
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>
#include <QStringList>
#include <vector>

#include "dialogs.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QVBoxLayout;
class QWidget;

namespace fseq2ws2 {

enum class FileKind { fseq, xml };

class FSEQConverterApp {
 public:
  // Builds the whole window on `root`, which must outlive this object.
  explicit FSEQConverterApp(QWidget& root);
  FSEQConverterApp(const FSEQConverterApp&) = delete;
  FSEQConverterApp& operator=(const FSEQConverterApp&) = delete;

  // Asks for a file of the kind and puts its path into `var`; a cancel leaves `var` as it was.
  void pick_file(QProperty<QString>& var, FileKind file_type);
  // Appends a line break and `msg` to the log, keeps the end in view and lets pending events
  // run, so every line shows the moment it is written.
  void log_msg(const QString& msg);
  // The conversion run over the form's current values. Refused while a run is under way: a
  // press that arrives during one of its refreshes does not start a second run inside it.
  void convert();
  bool running() const { return running_; }

  QPointer<QWidget> root() const { return root_; }
  // The seven form values, each bound both ways to its input.
  QProperty<QString>& fseq_path() { return fseq_path_; }
  QProperty<QString>& xml_path() { return xml_path_; }
  QProperty<QString>& num_leds() { return num_leds_; }
  QProperty<QString>& frame_count_override() { return frame_count_override_; }
  QProperty<QString>& color_order() { return color_order_; }
  QProperty<QString>& segments() { return segments_; }
  QProperty<bool>& auto_zero() { return auto_zero_; }
  // The controller whose models the run packs, from the drop-down that takes the place of the
  // layout row's hint when the layout's networks file has more than one controller with pixel
  // models; empty for all models (and whenever there is no such choice).
  QProperty<QString>& controller() { return controller_; }
  QPointer<QProgressBar> progress() const { return progress_; }
  QPointer<QPlainTextEdit> log() const { return log_; }

  // The modal dialogs the window and its run show; tests put their own answers here.
  Dialogs dialogs = desktop_dialogs();

 private:
  // The card's parts from top to bottom; each adds its widgets to the card's column.
  void build_heading(QWidget& card, QVBoxLayout& column);
  void build_form(QWidget& card, QVBoxLayout& column);
  void build_progress(QWidget& card, QVBoxLayout& column);
  void build_convert_button(QWidget& card, QVBoxLayout& column);
  void build_log(QWidget& card, QVBoxLayout& column);

  // The form's rows, one builder per kind. `name` is the row's object name; inside a row the
  // caption (label or checkbox) is "caption", the hint "hint", and the input "path" (with its
  // "browse" button), "value" or "choice".
  void file_row(QVBoxLayout& form, const char* name, const char* caption, const char* hint,
                QProperty<QString>& var, FileKind file_type);
  void text_row(QVBoxLayout& form, const char* name, const char* caption, const char* hint,
                QProperty<QString>& var);
  void choice_row(QVBoxLayout& form, const char* name, const char* caption, QProperty<QString>& var,
                  const QStringList& options);
  void checkbox_row(QVBoxLayout& form, const char* name, const char* caption, const char* hint,
                    QProperty<bool>& flag);
  // The controller drop-down in the layout row, hidden until a layout offers a choice.
  void controller_line(QWidget& xml_row);
  // Reads the layout the row names and shows the drop-down, or the hint when there is no
  // choice; the chosen controller stays chosen while the new layout still has it.
  void refresh_controllers();

  QPointer<QWidget> root_;
  QProperty<QString> fseq_path_;
  QProperty<QString> xml_path_;
  QProperty<QString> num_leds_;
  QProperty<QString> frame_count_override_;
  QProperty<QString> color_order_;
  QProperty<QString> segments_;
  QProperty<bool> auto_zero_;
  QProperty<QString> controller_;
  QPointer<QLabel> xml_hint_;
  QPointer<QWidget> controller_line_;
  QPointer<QComboBox> controller_choice_;
  QPointer<QProgressBar> progress_;
  QPointer<QPlainTextEdit> log_;

  bool running_ = false;
  // Keeps each value's widget showing the value when the value is set from outside.
  std::vector<QPropertyNotifier> value_to_widget_;
  // Context of every signal connection into this object; declared last so that it goes first
  // and no widget signal can reach a half-destroyed object.
  QObject connections_;
};

}  // namespace fseq2ws2
