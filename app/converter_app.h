#pragma once
// The converter's window: a fixed white card with the seven-row form, the progress bar, the
// convert button and the log. The class owns the seven form values (observable, bound both ways
// to their inputs), the progress bar and the log; every other widget belongs to the main
// window's widget tree. The run talks to it through WindowHost (window_host.h).
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

#include "dialogs.h"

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

  QPointer<QWidget> root;
  QProperty<QString> fseq_path;
  QProperty<QString> xml_path;
  QProperty<QString> num_leds;
  QProperty<QString> frame_count_override;
  QProperty<QString> color_order;
  QProperty<QString> segments;
  QProperty<bool> auto_zero;
  QPointer<QProgressBar> progress;
  QPointer<QPlainTextEdit> log;

  // The modal dialogs the window and its run show; tests put their own answers here.
  Dialogs dialogs = desktop_dialogs();

 private:
  using Value = std::variant<QProperty<QString>*, QProperty<bool>*>;
  struct RowParams {
    const char* label_text = nullptr;
    Value var{};
    std::optional<FileKind> file_type{};
    QStringList options{};
    const char* hint = nullptr;
    bool checkbox = false;
  };
  // One form row at the end of `content`: a checkbox row when params.checkbox, else a file row
  // when a file kind is given, else a choice row when options are given, else a text row.
  void make_row(QVBoxLayout& content, const RowParams& params);

  bool running_ = false;
  // Keeps each value's widget showing the value when the value is set from outside.
  std::vector<QPropertyNotifier> value_to_widget_;
  // Context of every signal connection into this object; declared last so that it goes first
  // and no widget signal can reach a half-destroyed object.
  QObject connections_;
};

}  // namespace fseq2ws2
