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
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWidget>
#include <iostream>

#include "color_order.h"
#include "fonts.h"
#include "layout_stage.h"
#include "run.h"
#include "window_host.h"
#include "window_texts.h"

namespace fseq2ws2 {

namespace {

namespace text = window_text;

const QColor window_background(0xf0, 0xf7, 0xff);
const QColor title_colour(0x2b, 0x6c, 0xb0);
const QColor muted_colour(0x71, 0x80, 0x96);  // subtitle and hints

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
  widget.setAutoFillBackground(true);
}

QWidget* white_panel(QWidget* parent) {
  auto* panel = new QWidget(parent);
  fill_background(*panel, Qt::white);
  return panel;
}

// The card's widgets keep their natural heights; only the log gives way (see the constructor).
void keep_height(QWidget& widget) {
  widget.setSizePolicy(widget.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

QVBoxLayout* stack(QWidget* panel) {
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
    widget->setFixedWidth(width_chars * digit + 2 * (1 + 1 + 2));
  }
  return widget;
}

// Two-way binding of a text value and an entry or drop-down.
template <class Widget, class Signal, class Show>
QPropertyNotifier bind_text(QProperty<QString>& var, Widget* widget, Signal changed, Show show,
                            QObject& context) {
  QObject::connect(widget, changed, &context, [&var](const QString& t) { var = t; });
  show(widget, var.value());
  return var.addNotifier([&var, widget = QPointer<Widget>(widget), show] {
    if (widget) show(widget.data(), var.value());
  });
}

}  // namespace

FSEQConverterApp::FSEQConverterApp(QWidget& main_window) : root(&main_window) {
  root->setWindowTitle(QString::fromUtf8(text::window_title));
  root->resize(720, 800);
  root->setFixedSize(720, 800);
  fill_background(*root, window_background);

  auto* root_layout = stack(root);
  QWidget* card = white_panel(root);
  card->setFixedSize(card_width, card_height);
  root_layout->addWidget(card, 0, Qt::AlignCenter);

  // Every widget of the card keeps 30 from its sides: content, progress bar and log stretch over
  // the 620 between, and the others are centred in them.
  QVBoxLayout* card_layout = stack(card);
  card_layout->setContentsMargins(card_side, 0, card_side, 0);

  card_layout->addSpacing(20);
  QLabel* title = label(card, text::title, ui_font(18, true), title_colour);
  keep_height(*title);
  card_layout->addWidget(title, 0, Qt::AlignHCenter);
  card_layout->addSpacing(5);

  QLabel* subtitle = label(card, text::subtitle, ui_font(9), muted_colour);
  subtitle->setWordWrap(true);
  subtitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  subtitle->setFixedWidth(subtitle_width);
  keep_height(*subtitle);
  card_layout->addWidget(subtitle, 0, Qt::AlignHCenter);
  card_layout->addSpacing(20);

  QWidget* content = white_panel(card);
  keep_height(*content);
  QVBoxLayout* content_layout = stack(content);
  card_layout->addWidget(content);

  const Settings defaults;
  fseq_path = QString::fromStdString(defaults.fseq_path);
  xml_path = QString::fromStdString(defaults.xml_path);
  num_leds = QString::fromStdString(defaults.num_leds);
  frame_count_override = QString::fromStdString(defaults.frame_count_override);
  color_order = QString::fromStdString(defaults.color_order);
  segments = QString::fromStdString(defaults.segments);
  auto_zero = defaults.auto_zero;

  QStringList orders;
  for (const std::string_view order : color_orders)
    orders << QString::fromUtf8(order.data(), static_cast<qsizetype>(order.size()));

  make_row(*content_layout,
           {.label_text = text::row_fseq, .var = &fseq_path, .file_type = FileKind::fseq});
  make_row(*content_layout, {.label_text = text::row_xml,
                             .var = &xml_path,
                             .file_type = FileKind::xml,
                             .hint = text::hint_xml});
  make_row(*content_layout,
           {.label_text = text::row_num_leds, .var = &num_leds, .hint = text::hint_num_leds});
  make_row(
      *content_layout,
      {.label_text = text::row_frames, .var = &frame_count_override, .hint = text::hint_frames});
  make_row(*content_layout,
           {.label_text = text::row_color_order, .var = &color_order, .options = orders});
  make_row(*content_layout,
           {.label_text = text::row_segments, .var = &segments, .hint = text::hint_segments});
  make_row(*content_layout, {.label_text = text::row_auto_zero,
                             .var = &auto_zero,
                             .hint = text::hint_auto_zero,
                             .checkbox = true});

  progress = new QProgressBar(card);
  progress->setOrientation(Qt::Horizontal);
  progress->setTextVisible(false);
  progress->setFixedWidth(progress_length);
  progress->setValue(0);
  keep_height(*progress);
  card_layout->addSpacing(5);
  card_layout->addWidget(progress, 0, Qt::AlignHCenter);

  auto* button = new QPushButton(QString::fromUtf8(text::convert_button), card);
  button->setFont(ui_font(12, true));
  button->setStyleSheet(button_style("#2b6cb0", 10, 25));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  keep_height(*button);
  card_layout->addSpacing(15);
  card_layout->addWidget(button, 0, Qt::AlignHCenter);
  card_layout->addSpacing(15);
  QObject::connect(button, &QPushButton::clicked, &connections_,
                   [this, button = QPointer<QPushButton>(button)] {
                     // Disabled while the run holds the thread, so that clicks let through by
                     // its refreshes fall on a button that does not respond.
                     if (button) button->setEnabled(false);
                     convert();
                     if (button) button->setEnabled(true);
                   });

  log = new QPlainTextEdit(card);
  log->setFont(mono_font(9));
  log->setStyleSheet(log_style);
  log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  log->setWordWrapMode(QTextOption::WrapAnywhere);
  log->document()->setDocumentMargin(1);
  // Nine lines high, when the card has room for them. With the fonts at hand the widgets above
  // need more of the card's fixed 760 than that leaves, and then the log, the last widget, gives
  // up its bottom lines rather than squeezing the form: the bar and the form keep their sizes.
  const int line_height = QFontMetrics(log->font()).height();
  // Border and document margin, top and bottom, and the one pixel more QPlainTextEdit needs
  // before it shows the last line without scrolling.
  const int frame = 2 * 1 + 2 * 1 + 1;
  log->setMinimumHeight(line_height + frame);
  log->setMaximumHeight(log_lines * line_height + frame);
  log->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  card_layout->addWidget(log);
  card_layout->addSpacing(20);
  // Space the card does not need stays below the log.
  card_layout->addStretch(1);

  log->setPlainText(QString::fromUtf8(text::log_ready));
}

void FSEQConverterApp::make_row(QVBoxLayout& content, const RowParams& params) {
  QWidget* row = white_panel(content.parentWidget());
  QVBoxLayout* row_layout = stack(row);
  content.addSpacing(6);
  content.addWidget(row);
  content.addSpacing(6);

  const auto add_hint = [&] {
    if (!params.hint) return;
    row_layout->addWidget(label(row, params.hint, ui_font(8), muted_colour), 0, Qt::AlignLeft);
    row_layout->addSpacing(2);
  };

  if (params.checkbox) {
    QProperty<bool>& flag = *std::get<QProperty<bool>*>(params.var);
    auto* box = new QCheckBox(QString::fromUtf8(params.label_text), row);
    box->setFont(ui_font(10));
    fill_background(*box, Qt::white);
    box->setChecked(flag.value());
    QObject::connect(box, &QCheckBox::toggled, &connections_, [&flag](bool on) { flag = on; });
    value_to_widget_.push_back(flag.addNotifier([&flag, box = QPointer<QCheckBox>(box)] {
      if (box) box->setChecked(flag.value());
    }));
    row_layout->addWidget(box, 0, Qt::AlignLeft);
    add_hint();
    return;
  }

  QProperty<QString>& var = *std::get<QProperty<QString>*>(params.var);
  row_layout->addWidget(label(row, params.label_text, ui_font(10)), 0, Qt::AlignLeft);
  row_layout->addSpacing(4);
  add_hint();

  const auto show_text = [](QLineEdit* e, const QString& t) {
    if (e->text() != t) e->setText(t);
  };

  if (params.file_type) {
    QWidget* line = white_panel(row);
    auto* line_layout = new QHBoxLayout(line);
    line_layout->setContentsMargins(0, 0, 0, 0);
    line_layout->setSpacing(0);
    QLineEdit* path = entry(line, 9, 0);
    value_to_widget_.push_back(
        bind_text(var, path, &QLineEdit::textChanged, show_text, connections_));
    line_layout->addWidget(path, 1);
    line_layout->addSpacing(8);
    auto* browse = new QPushButton(QString::fromUtf8(text::browse_button), line);
    browse->setFont(ui_font(9));
    browse->setStyleSheet(button_style("#3182ce", 3, 10));
    browse->setFlat(true);
    line_layout->addWidget(browse);
    row_layout->addWidget(line);
    QObject::connect(browse, &QPushButton::clicked, &connections_,
                     [this, &var, kind = *params.file_type] { pick_file(var, kind); });
    return;
  }

  if (!params.options.isEmpty()) {
    auto* choice = new QComboBox(row);
    choice->setEditable(false);
    choice->addItems(params.options);
    choice->setFont(ui_font(10));
    choice->setMinimumContentsLength(choice_chars);
    choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    const auto show_choice = [](QComboBox* c, const QString& t) {
      const int index = c->findText(t);
      if (index >= 0) c->setCurrentIndex(index);
    };
    value_to_widget_.push_back(
        bind_text(var, choice, &QComboBox::currentTextChanged, show_choice, connections_));
    row_layout->addWidget(choice, 0, Qt::AlignLeft);
    return;
  }

  QLineEdit* value = entry(row, 10, text_entry_chars);
  value_to_widget_.push_back(
      bind_text(var, value, &QLineEdit::textChanged, show_text, connections_));
  row_layout->addWidget(value, 0, Qt::AlignLeft);
}

void FSEQConverterApp::pick_file(QProperty<QString>& var, FileKind file_type) {
  const bool fseq = file_type == FileKind::fseq;
  const QString title = QString::fromUtf8(fseq ? text::pick_fseq_title : text::pick_xml_title);
  const QStringList filters = {QString::fromUtf8(fseq ? text::filter_fseq : text::filter_xml),
                               QString::fromUtf8(text::filter_all)};
  const QString path = dialogs.open_file(root, title, filters);
  if (!path.isEmpty()) var = path;
}

void FSEQConverterApp::log_msg(const QString& msg) {
  if (!log) return;
  QTextCursor end(log->document());
  end.movePosition(QTextCursor::End);
  end.insertText(QLatin1Char('\n') + msg);
  QScrollBar* scroll = log->verticalScrollBar();
  scroll->setValue(scroll->maximum());
  QCoreApplication::processEvents();
}

void FSEQConverterApp::convert() {
  if (running_) return;
  running_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{running_};
  WindowHost host(*this);
  fseq2ws2::convert(host, &xlights_layout_stage(), std::cerr);
}

}  // namespace fseq2ws2
