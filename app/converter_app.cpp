/*
 * Builds the converter's window and keeps the form's values and their widgets in step. The
 * constructor stacks the card's parts from top to bottom, and the row builders tie a QProperty to
 * an input: a widget signal writes the property, and a stored notifier writes the widget. A change
 * of the layout path also rebuilds the controller drop-down, whose choice decides which layout
 * stage a run gets. The run works on the window's own thread, so log_msg lets pending events
 * through, and running_ keeps those events from starting a second run.
 */
#include "converter_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWidget>
#include <filesystem>
#include <iostream>

#include "controller_choice.h"
#include "fonts.h"
#include "fseq2ws2/base/color_order.h"
#include "fseq2ws2/base/files.h"
#include "fseq2ws2/base/system.h"
#include "fseq2ws2/conversion/run.h"
#include "fseq2ws2/layout/layout_stage.h"
#include "window_host.h"
#include "window_texts.h"

namespace fseq2ws2 {

namespace {

namespace text = window_text;

const QColor window_background(0xf0, 0xf7, 0xff);
const QColor title_colour(0x2b, 0x6c, 0xb0);
const QColor muted_colour(0x71, 0x80, 0x96);  // subtitle and hints

// The sizes depend on one another: 680 - 2 * 30 = 620 gives the subtitle and progress bar widths
// below, and the card leaves 20 pixels free on each side of the 720 by 800 window. A change to one
// number needs the others changed by hand.
constexpr int card_width = 680;
constexpr int card_height = 760;
constexpr int card_side = 30;  // the band each side of content, progress bar and log
constexpr int subtitle_width = 620;
constexpr int progress_length = 620;
constexpr int text_entry_chars = 30;
constexpr int choice_chars = 28;
constexpr int log_lines = 9;

// One rule for all buttons: flat, no bevel, caption colour and padding given; the colours stay
// the same while a button is pressed or disabled, as the window's look is fixed.
QString button_style(const char* background, int pad_y, int pad_x) {
  // The arg calls fill the markers in order, lowest number first. A call with "#2b6cb0", 10 and 25
  // gives a padding of "10px 25px": 10 above and below the caption, 25 left and right.
  return QStringLiteral(
             "QPushButton { color: white; background-color: %1; border: none; "
             "padding: %2px %3px; }")
      .arg(QLatin1String(background))
      .arg(pad_y)
      .arg(pad_x);
}

// Entries and the log: a solid frame one pixel wide in the default text colour.
const QString entry_style =
    QStringLiteral("QLineEdit { border: 1px solid palette(text); padding: 3px 1px; }");
const QString log_style = QStringLiteral(
    "QPlainTextEdit { background-color: #ebf8ff; border: 1px solid palette(text); }");

// A widget's own background is its background role's colour: Window for panels and labels,
// Button for the checkbox.
void fill_background(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(widget.backgroundRole(), colour);
  widget.setPalette(palette);
  // Without this a child widget does not paint its background role, and the parent's colour shows
  // through.
  widget.setAutoFillBackground(true);
}

QWidget* white_panel(QWidget* parent) {
  // The parent owns the panel through Qt's object tree, so the raw pointers handed around here are
  // not deleted by hand.
  auto* panel = new QWidget(parent);
  fill_background(*panel, Qt::white);
  return panel;
}

// The card's widgets keep their natural heights; only the log gives way (see the constructor).
void keep_height(QWidget& widget) {
  // A Fixed vertical policy makes the size hint the one accepted height, so a column short of room
  // has to take it from another widget. The horizontal policy stays as it was.
  widget.setSizePolicy(widget.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

QVBoxLayout* stack(QWidget* panel) {
  // Constructing the layout with the panel installs it there. A widget takes one layout, so call
  // this once per panel. With margins and spacing at zero, gaps come from the explicit addSpacing
  // calls.
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

QLabel* label(QWidget* parent, const char* caption, const QFont& font,
              std::optional<QColor> colour = std::nullopt) {
  auto* widget = new QLabel(QString::fromUtf8(caption), parent);
  widget->setFont(font);
  if (colour) {
    // QLabel draws its text in the WindowText colour. fill_background below starts from the
    // widget's current palette, so the colour set here survives it.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, *colour);
    widget->setPalette(palette);
  }
  fill_background(*widget, Qt::white);
  return widget;
}

// A single-line entry; `width_chars` of 0 lets the layout decide the width.
QLineEdit* entry(QWidget* parent, int point_size, int width_chars) {
  auto* widget = new QLineEdit(parent);
  widget->setFont(mono_font(point_size));
  widget->setStyleSheet(entry_style);
  if (width_chars > 0) {
    // A character is as wide as the digit 0, as with CSS's ch unit; the rest is the frame, the
    // padding and QLineEdit's own 2-pixel margin on each side.
    const int digit = QFontMetrics(widget->font()).horizontalAdvance(QLatin1Char('0'));
    // The constant part is 2 * (1 + 1 + 2) = 8 pixels. If a digit is 8 pixels wide, an entry for
    // 30 characters becomes 30 * 8 + 8 = 248 pixels wide.
    widget->setFixedWidth(width_chars * digit + 2 * (1 + 1 + 2));
  }
  return widget;
}

// Two-way binding of a text value and an entry or drop-down.
template <class Widget, class Signal, class Show>
QPropertyNotifier bind_text(QProperty<QString>& var, Widget* widget, Signal changed, Show show,
                            QObject& context) {
  // The property is captured by reference and must outlive the connection, which ends when
  // `context` is destroyed.
  QObject::connect(widget, changed, &context, [&var](const QString& t) { var = t; });
  // Shows the starting value. If the widget signals this change, the property receives the value
  // it already holds, and QProperty does not notify for an equal value.
  show(widget, var.value());
  // The caller has to keep the returned notifier, as destroying it ends the subscription. The
  // widget is held through a QPointer because the window's widget tree owns it and may delete it
  // first.
  return var.addNotifier([&var, widget = QPointer<Widget>(widget), show] {
    if (widget) show(widget.data(), var.value());
  });
}

// Typing sets the property, whose notifier calls this with the text already in the entry. Setting
// it again would throw the cursor to the end while the user edits in the middle.
const auto show_text = [](QLineEdit* e, const QString& t) {
  if (e->text() != t) e->setText(t);
};

struct Row {
  QWidget* panel;
  QVBoxLayout* layout;
};

// A row panel at the end of the form, six pixels from its neighbours.
Row add_row(QVBoxLayout& form, const char* name) {
  // parentWidget() is the widget the layout is installed on, so `form` must already belong to a
  // panel, as one made by stack() does.
  QWidget* row = white_panel(form.parentWidget());
  row->setObjectName(QString::fromUtf8(name));
  QVBoxLayout* layout = stack(row);
  form.addSpacing(6);
  form.addWidget(row);
  // Spacings of neighbouring rows add up: 6 below one and 6 above the next put 12 pixels between
  // them.
  form.addSpacing(6);
  return {row, layout};
}

void add_caption(QVBoxLayout& layout, QWidget* row, const char* caption) {
  QLabel* widget = label(row, caption, ui_font(10));
  widget->setObjectName(QStringLiteral("caption"));
  layout.addWidget(widget, 0, Qt::AlignLeft);
  layout.addSpacing(4);
}

// Nothing for a row without a hint.
void add_hint(QVBoxLayout& layout, QWidget* row, const char* hint) {
  if (!hint) return;
  QLabel* widget = label(row, hint, ui_font(8), muted_colour);
  widget->setObjectName(QStringLiteral("hint"));
  layout.addWidget(widget, 0, Qt::AlignLeft);
  layout.addSpacing(2);
}

}  // namespace

FSEQConverterApp::FSEQConverterApp(QWidget& main_window) : root_(&main_window) {
  root_->setWindowTitle(QString::fromUtf8(text::window_title));
  root_->resize(720, 800);
  // Sets the minimum and maximum size together, so the user cannot resize the window and the
  // layout can count on fixed measures.
  root_->setFixedSize(720, 800);
  fill_background(*root_, window_background);

  auto* root_layout = stack(root_);
  QWidget* card = white_panel(root_);
  card->setObjectName(QStringLiteral("card"));
  card->setFixedSize(card_width, card_height);
  root_layout->addWidget(card, 0, Qt::AlignCenter);

  // Every widget of the card keeps 30 from its sides: content, progress bar and log stretch over
  // the 620 between, and the others are centred in them.
  QVBoxLayout* column = stack(card);
  // Replaces the zero side margins that stack() has just set.
  column->setContentsMargins(card_side, 0, card_side, 0);

  // Each builder appends to the same column, so the order of these calls is the order on screen.
  // The log has to come last to be the part that gives way.
  build_heading(*card, *column);
  build_form(*card, *column);
  build_progress(*card, *column);
  build_convert_button(*card, *column);
  build_log(*card, *column);
  // Space the card does not need stays below the log.
  column->addStretch(1);
}

void FSEQConverterApp::build_heading(QWidget& card, QVBoxLayout& column) {
  column.addSpacing(20);
  QLabel* title = label(&card, text::title, ui_font(18, true), title_colour);
  title->setObjectName(QStringLiteral("title"));
  keep_height(*title);
  column.addWidget(title, 0, Qt::AlignHCenter);
  column.addSpacing(5);

  QLabel* subtitle = label(&card, text::subtitle, ui_font(9), muted_colour);
  subtitle->setObjectName(QStringLiteral("subtitle"));
  subtitle->setWordWrap(true);
  subtitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // A wrapping label has no natural width of its own. Fixing it settles where the lines break.
  subtitle->setFixedWidth(subtitle_width);
  keep_height(*subtitle);
  column.addWidget(subtitle, 0, Qt::AlignHCenter);
  column.addSpacing(20);
}

void FSEQConverterApp::build_form(QWidget& card, QVBoxLayout& column) {
  QWidget* content = white_panel(&card);
  content->setObjectName(QStringLiteral("form"));
  keep_height(*content);
  QVBoxLayout* form = stack(content);
  column.addWidget(content);

  // The form starts from the defaults of a fresh Settings. The values go in before the rows are
  // built, because a row shows its property's current value when it is bound, and before a
  // notifier exists that could react to them.
  const Settings defaults;
  fseq_path_ = QString::fromStdString(defaults.fseq_path);
  xml_path_ = QString::fromStdString(defaults.xml_path);
  num_leds_ = QString::fromStdString(defaults.num_leds);
  frame_count_override_ = QString::fromStdString(defaults.frame_count_override);
  color_order_ = QString::fromStdString(defaults.color_order);
  segments_ = QString::fromStdString(defaults.segments);
  auto_zero_ = defaults.auto_zero;

  // A string_view need not end in a zero byte, so the length is passed along with the data.
  QStringList orders;
  for (const std::string_view order : color_orders)
    orders << QString::fromUtf8(order.data(), static_cast<qsizetype>(order.size()));

  file_row(*form, "fseq_row", text::row_fseq, nullptr, fseq_path_, FileKind::fseq);
  file_row(*form, "xml_row", text::row_xml, text::hint_xml, xml_path_, FileKind::xml);
  // Needs the row built just above, found by the same object name, with a hint in it: the
  // drop-down takes turns with that hint. The result is dereferenced, so both names must change
  // together.
  controller_line(*content->findChild<QWidget*>(QStringLiteral("xml_row")));
  text_row(*form, "num_leds_row", text::row_num_leds, text::hint_num_leds, num_leds_);
  text_row(*form, "frames_row", text::row_frames, text::hint_frames, frame_count_override_);
  choice_row(*form, "color_order_row", text::row_color_order, color_order_, orders);
  text_row(*form, "segments_row", text::row_segments, text::hint_segments, segments_);
  checkbox_row(*form, "auto_zero_row", text::row_auto_zero, text::hint_auto_zero, auto_zero_);
}

void FSEQConverterApp::build_progress(QWidget& card, QVBoxLayout& column) {
  progress_ = new QProgressBar(&card);
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setOrientation(Qt::Horizontal);
  progress_->setTextVisible(false);
  progress_->setFixedWidth(progress_length);
  // A new QProgressBar is in its reset state, below its minimum. This puts it at the start of the
  // default range of 0 to 100.
  progress_->setValue(0);
  keep_height(*progress_);
  column.addSpacing(5);
  column.addWidget(progress_, 0, Qt::AlignHCenter);
}

void FSEQConverterApp::build_convert_button(QWidget& card, QVBoxLayout& column) {
  auto* button = new QPushButton(QString::fromUtf8(text::convert_button), &card);
  button->setObjectName(QStringLiteral("convert"));
  button->setFont(ui_font(12, true));
  button->setStyleSheet(button_style("#2b6cb0", 10, 25));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  keep_height(*button);
  column.addSpacing(15);
  column.addWidget(button, 0, Qt::AlignHCenter);
  column.addSpacing(15);
  // The button is tested again after the run, since events handled during it may have destroyed
  // the widget.
  QObject::connect(button, &QPushButton::clicked, &connections_,
                   [this, button = QPointer<QPushButton>(button)] {
                     // Disabled while the run holds the thread, so that clicks let through by
                     // its refreshes fall on a button that does not respond.
                     if (button) button->setEnabled(false);
                     convert();
                     if (button) button->setEnabled(true);
                   });
}

void FSEQConverterApp::build_log(QWidget& card, QVBoxLayout& column) {
  log_ = new QPlainTextEdit(&card);
  log_->setObjectName(QStringLiteral("log"));
  log_->setFont(mono_font(9));
  log_->setStyleSheet(log_style);
  // Hiding the bar does not remove it: log_msg still scrolls through it.
  log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Breaks inside words too, so that a long path without spaces stays visible although there is no
  // horizontal scrolling.
  log_->setWordWrapMode(QTextOption::WrapAnywhere);
  // The height sum below counts this margin as 1 at the top and 1 at the bottom, so the two must
  // change together.
  log_->document()->setDocumentMargin(1);
  // Nine lines high, when the card has room for them. With the fonts at hand the widgets above
  // need more of the card's fixed 760 than that leaves, and then the log, the last widget, gives
  // up its bottom lines rather than squeezing the form: the bar and the form keep their sizes.
  const int line_height = QFontMetrics(log_->font()).height();
  // Border and document margin, top and bottom, and the one pixel more QPlainTextEdit needs
  // before it shows the last line without scrolling.
  const int frame = 2 * 1 + 2 * 1 + 1;
  // With a line height of 14 the log may shrink to 14 + 5 = 19 pixels, one line, and grow to 9 *
  // 14 + 5 = 131.
  log_->setMinimumHeight(line_height + frame);
  log_->setMaximumHeight(log_lines * line_height + frame);
  log_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  column.addWidget(log_);
  column.addSpacing(20);

  // The first line goes in without a line break. log_msg puts its break before the message, so the
  // log neither starts nor ends with a blank line of its making.
  log_->setPlainText(QString::fromUtf8(text::log_ready));
}

void FSEQConverterApp::file_row(QVBoxLayout& form, const char* name, const char* caption,
                                const char* hint, QProperty<QString>& var, FileKind file_type) {
  auto [row, layout] = add_row(form, name);
  add_caption(*layout, row, caption);
  add_hint(*layout, row, hint);
  QWidget* line = white_panel(row);
  auto* line_layout = new QHBoxLayout(line);
  line_layout->setContentsMargins(0, 0, 0, 0);
  line_layout->setSpacing(0);
  // Width 0 leaves the entry free to stretch, and the factor of 1 below gives it what the browse
  // button does not use.
  QLineEdit* path = entry(line, 9, 0);
  path->setObjectName(QStringLiteral("path"));
  value_to_widget_.push_back(
      bind_text(var, path, &QLineEdit::textChanged, show_text, connections_));
  line_layout->addWidget(path, 1);
  line_layout->addSpacing(8);
  auto* browse = new QPushButton(QString::fromUtf8(text::browse_button), line);
  browse->setObjectName(QStringLiteral("browse"));
  browse->setFont(ui_font(9));
  browse->setStyleSheet(button_style("#3182ce", 3, 10));
  browse->setFlat(true);
  line_layout->addWidget(browse);
  layout->addWidget(line);
  // `var` is captured by reference, so it must be a property that lives as long as connections_,
  // such as a member of this object.
  QObject::connect(browse, &QPushButton::clicked, &connections_,
                   [this, &var, file_type] { pick_file(var, file_type); });
}

void FSEQConverterApp::text_row(QVBoxLayout& form, const char* name, const char* caption,
                                const char* hint, QProperty<QString>& var) {
  auto [row, layout] = add_row(form, name);
  add_caption(*layout, row, caption);
  add_hint(*layout, row, hint);
  QLineEdit* value = entry(row, 10, text_entry_chars);
  value->setObjectName(QStringLiteral("value"));
  value_to_widget_.push_back(
      bind_text(var, value, &QLineEdit::textChanged, show_text, connections_));
  layout->addWidget(value, 0, Qt::AlignLeft);
}

void FSEQConverterApp::choice_row(QVBoxLayout& form, const char* name, const char* caption,
                                  QProperty<QString>& var, const QStringList& options) {
  auto [row, layout] = add_row(form, name);
  add_caption(*layout, row, caption);
  auto* choice = new QComboBox(row);
  choice->setObjectName(QStringLiteral("choice"));
  choice->setEditable(false);
  // Adding to an empty drop-down selects its first item. This happens before bind_text connects
  // the signal, otherwise the first option would overwrite the property's value.
  choice->addItems(options);
  choice->setFont(ui_font(10));
  // Together with the policy below, this sets the width by a count of 28 characters instead of by
  // the longest option.
  choice->setMinimumContentsLength(choice_chars);
  choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  const auto show_choice = [](QComboBox* c, const QString& t) {
    // A value that is not among the options gives -1. The drop-down then keeps its selection,
    // while the property keeps the unknown value.
    const int index = c->findText(t);
    if (index >= 0) c->setCurrentIndex(index);
  };
  value_to_widget_.push_back(
      bind_text(var, choice, &QComboBox::currentTextChanged, show_choice, connections_));
  layout->addWidget(choice, 0, Qt::AlignLeft);
}

void FSEQConverterApp::checkbox_row(QVBoxLayout& form, const char* name, const char* caption,
                                    const char* hint, QProperty<bool>& flag) {
  auto [row, layout] = add_row(form, name);
  auto* box = new QCheckBox(QString::fromUtf8(caption), row);
  box->setObjectName(QStringLiteral("caption"));
  box->setFont(ui_font(10));
  fill_background(*box, Qt::white);
  // Set before the signal is connected. Later the two directions cannot chase each other, since
  // setChecked with the present state emits no toggled signal.
  box->setChecked(flag.value());
  QObject::connect(box, &QCheckBox::toggled, &connections_, [&flag](bool on) { flag = on; });
  value_to_widget_.push_back(flag.addNotifier([&flag, box = QPointer<QCheckBox>(box)] {
    if (box) box->setChecked(flag.value());
  }));
  layout->addWidget(box, 0, Qt::AlignLeft);
  // Placed after the box, as the checkbox serves as both caption and input in this row.
  add_hint(*layout, row, hint);
}

void FSEQConverterApp::controller_line(QWidget& xml_row) {
  // add_row gave the row a QVBoxLayout, so the cast holds. Its items are caption 0, gap 1, hint 2
  // and gap 3. The line goes in at 2 + 1 = 3, ahead of the gap, so the same 2 pixels follow
  // whichever of hint and line is shown.
  auto* layout = static_cast<QVBoxLayout*>(xml_row.layout());
  xml_hint_ = xml_row.findChild<QLabel*>(QStringLiteral("hint"));
  controller_line_ = white_panel(&xml_row);
  controller_line_->setObjectName(QStringLiteral("controller_line"));
  auto* line = new QHBoxLayout(controller_line_);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  QLabel* caption = label(controller_line_, text::controller_caption, ui_font(10));
  caption->setObjectName(QStringLiteral("controller_caption"));
  line->addWidget(caption);
  line->addSpacing(8);
  controller_choice_ = new QComboBox(controller_line_);
  controller_choice_->setObjectName(QStringLiteral("controller"));
  controller_choice_->setEditable(false);
  controller_choice_->setFont(ui_font(10));
  controller_choice_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  line->addWidget(controller_choice_);
  line->addStretch(1);
  // In the hint's place: a hidden widget takes no room, so without a choice the row is as it
  // always was.
  layout->insertWidget(layout->indexOf(xml_hint_) + 1, controller_line_);
  controller_line_->hide();

  // An emptied drop-down reports index -1, which is ignored here. The item's data is the bare
  // controller name, while its text also carries the pixel count.
  QObject::connect(controller_choice_, &QComboBox::currentIndexChanged, &connections_,
                   [this](int index) {
                     if (controller_choice_ && index >= 0)
                       controller_ = controller_choice_->itemData(index).toString();
                   });
  // Looks the name up by data, not by text. A name the drop-down does not hold leaves the
  // selection alone.
  value_to_widget_.push_back(controller_.addNotifier([this] {
    if (!controller_choice_) return;
    const int index = controller_choice_->findData(controller_.value());
    if (index >= 0) controller_choice_->setCurrentIndex(index);
  }));
  // Runs at each change of the path, so also while the user is typing it. The drop-down, its line
  // and the hint must be set by now, as refresh_controllers returns early without them.
  value_to_widget_.push_back(xml_path_.addNotifier([this] { refresh_controllers(); }));
  // The notifier reports later changes only, so the starting path is handled here.
  refresh_controllers();
}

void FSEQConverterApp::refresh_controllers() {
  if (!controller_choice_ || !controller_line_ || !xml_hint_) return;
  const std::string path = typed_path(xml_path_.value().toStdString());
  std::vector<ControllerPixels> found;
  // With an error code is_regular_file returns false instead of throwing. A half-typed path
  // therefore leaves `found` empty and the layout is not read.
  std::error_code ec;
  if (!path.empty() && std::filesystem::is_regular_file(sys::to_path(path), ec))
    found = layout_controllers(path);
  // A single controller offers nothing to choose between, so it counts as no choice.
  const bool choice = found.size() > 1;
  const QString kept = controller_.value();
  {
    // clear() and the first addItem change the current index. Unblocked, the handler would set
    // controller_ to the empty data of the first item. The block ends with this scope.
    const QSignalBlocker quiet(controller_choice_);
    controller_choice_->clear();
    if (choice) {
      controller_choice_->addItem(QString::fromUtf8(text::all_models), QString());
      for (const ControllerPixels& c : found) {
        controller_choice_->addItem(QString::fromStdString(controller_choice_text(c)),
                                    QString::fromStdString(c.name));
      }
    }
  }
  // With controllers A and B the items are all models 0, A 1 and B 2. A kept B gives 2, while a
  // kept C is not found, and max(-1, 0) falls back to 0, all models. Without a choice the index is
  // -1.
  const int index = choice ? std::max(controller_choice_->findData(kept), 0) : -1;
  controller_choice_->setCurrentIndex(index);
  // Set directly, because setCurrentIndex emits nothing when the index stays the same: after
  // filling, the drop-down already stands at 0, and a controller the new layout lacks would
  // otherwise remain chosen.
  controller_ = index > 0 ? controller_choice_->itemData(index).toString() : QString();
  // The line and the hint get opposite states, so one of them holds the place under the caption.
  controller_line_->setVisible(choice);
  xml_hint_->setVisible(!choice);
}

void FSEQConverterApp::pick_file(QProperty<QString>& var, FileKind file_type) {
  const bool fseq = file_type == FileKind::fseq;
  const QString title = QString::fromUtf8(fseq ? text::pick_fseq_title : text::pick_xml_title);
  const QStringList filters = {QString::fromUtf8(fseq ? text::filter_fseq : text::filter_xml),
                               QString::fromUtf8(text::filter_all)};
  const QString path = dialogs.open_file(root_, title, filters);
  // Assigning the property updates the entry through its notifier, and for the layout path also
  // refreshes the controller drop-down.
  if (!path.isEmpty()) var = path;
}

void FSEQConverterApp::log_msg(const QString& msg) {
  if (!log_) return;
  // A cursor of its own writes at the end of the document, wherever a click has put the widget's
  // cursor.
  QTextCursor end(log_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(QLatin1Char('\n') + msg);
  QScrollBar* scroll = log_->verticalScrollBar();
  scroll->setValue(scroll->maximum());
  // Handlers run inside this call and may press buttons or close the window, so log_ is not
  // touched after it.
  QCoreApplication::processEvents();
}

void FSEQConverterApp::convert() {
  // Events let through by log_msg can lead back here while the outer call is still on the stack.
  if (running_) return;
  running_ = true;
  // The destructor clears running_ on each way out, an exception included. Left set, the flag
  // would refuse all later runs. As `done` is declared before `host`, the host is gone before the
  // flag falls.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{running_};
  WindowHost host(*this);
  // Copied once at the start, so a change of the drop-down during the run does not affect it.
  const std::string controller = controller_.value().toStdString();
  if (controller.empty()) {
    // The qualified name is required: inside the class a plain convert means this member function.
    fseq2ws2::convert(host, &xlights_layout_stage(), std::cerr);
  } else {
    // The run gets a pointer to this local stage, which lives until the call has returned.
    const XlightsLayoutStage stage(controller);
    fseq2ws2::convert(host, &stage, std::cerr);
  }
}

}  // namespace fseq2ws2
