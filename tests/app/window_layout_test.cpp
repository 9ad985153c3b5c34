// The window as drawn: sizes, places, texts, defaults, fonts and colours, the last sampled from
// the rendered window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyleOption>
#include <QToolBar>
#include <cmath>

#include "window_support.h"

namespace fseq2ws2::testing {
namespace {

// Builds a new window in a fixture for each test, then checks it two ways: geometry, texts and
// fonts are read from the widgets, while colours are read from pixels of an image that grab()
// renders. in_root maps a widget's rectangle to that image. ink_in, is_blend, expect_ink and
// has_colour_glyph turn antialiased pixels into yes-or-no answers about text colour and colour
// emoji. The rows table is walked by two tests, one for the rows' places and one for what is
// inside them. Where the system has no colour emoji font, the emoji checks are skipped and the
// rest still count.
const QColor window_bg(0xf0, 0xf7, 0xff);
const QColor blue(0x2b, 0x6c, 0xb0);
const QColor browse_blue(0x31, 0x82, 0xce);
const QColor grey(0x71, 0x80, 0x96);
const QColor log_bg(0xeb, 0xf8, 0xff);
const QColor white(Qt::white);

const QStringList ui_families = {"Segoe UI", "DejaVu Sans", "Noto Sans", "Noto Color Emoji"};
const QStringList mono_families = {"Consolas", "DejaVu Sans Mono", "Noto Color Emoji"};

// A function rather than a constant like those above, since the palette belongs to the
// application, which does not exist yet when namespace-level constants are set up.
QColor default_text() { return QApplication::palette().color(QPalette::WindowText); }

// Reads the font the widget asks for, not the one the system found for it, so the result is the
// same on machines without these families. The class name in each message tells which widget
// failed. The null check leaves only this helper; the calling test goes on.
void expect_font(const QWidget* w, const QStringList& families, int points, bool bold) {
  ASSERT_NE(w, nullptr);
  const QFont f = w->font();
  EXPECT_EQ(f.families(), families) << w->metaObject()->className();
  EXPECT_EQ(f.pointSize(), points) << w->metaObject()->className();
  EXPECT_EQ(f.bold(), bold) << w->metaObject()->className();
}

// One past the last row, in the parent's coordinates: y 20 and height 30 give 50, where
// QRect::bottom() would give 49. A gap of 5 below is then plainly bottom + 5.
int bottom(const QWidget* w) { return w->geometry().y() + w->height(); }

// Antialiased text is a blend of its colour and the background: the pixel furthest from the
// background tells the colour, once its coverage is taken out.
struct Ink {
  QColor colour;
  // Mean difference from the background per channel, 0 to 255, not a fraction: solid blue on white
  // gives (212 + 147 + 79) / 3 = 146.
  double coverage = 0;
};
Ink ink_in(const QImage& image, const QRect& rect, const QColor& bg) {
  // Starting from the background means that an empty or blank rectangle gives coverage 0, which
  // expect_ink rejects.
  QColor best = bg;
  int best_distance = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor p = image.pixelColor(x, y);
      const int d = std::abs(p.red() - bg.red()) + std::abs(p.green() - bg.green()) +
                    std::abs(p.blue() - bg.blue());
      if (d > best_distance) best_distance = d, best = p;
    }
  return {best, best_distance / 3.0};
}
// True when `p` lies on the line from `bg` to `ink`, as a pixel of ink drawn on bg does.
bool is_blend(const QColor& p, const QColor& ink, const QColor& bg, double tolerance = 14) {
  const double d[3] = {double(ink.red() - bg.red()), double(ink.green() - bg.green()),
                       double(ink.blue() - bg.blue())};
  const double v[3] = {double(p.red() - bg.red()), double(p.green() - bg.green()),
                       double(p.blue() - bg.blue())};
  // Squared length of the line from bg to ink. It is the divisor below, so ink and bg must differ.
  const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // The share of ink at the nearest point of the line. Half-covered blue on white gives 0.5; a
  // pixel beyond either end is measured from that end.
  const double t = std::clamp((v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / len2, 0.0, 1.0);
  // Squared distance from that point; its root is compared with the tolerance in RGB units. Pure
  // red against blue on white has t near 0.79 and lies about 291 away, far outside 14 or 60.
  double off = 0;
  for (int i = 0; i < 3; ++i) off += (v[i] - t * d[i]) * (v[i] - t * d[i]);
  return std::sqrt(off) <= tolerance;
}
// The text in `rect` is drawn in `ink`: its strongest pixel is a blend of ink and background.
void expect_ink(const QImage& image, const QRect& rect, const QColor& ink, const QColor& bg) {
  const Ink found = ink_in(image, rect, bg);
  // Must be checked as well as the blend: a background pixel is itself a blend with no ink, so
  // missing text would pass the second test.
  EXPECT_GT(found.coverage, 20) << "no text in the rectangle";
  EXPECT_TRUE(is_blend(found.colour, ink, bg))
      << found.colour.name().toStdString() << " is no blend of " << ink.name().toStdString()
      << " on " << bg.name().toStdString();
}
// Where a text that begins with an emoji has only letters.
QRect right_half(const QRect& r) { return r.adjusted(r.width() / 2, 0, 0, 0); }

// Some pixel in `rect` has a colour of its own, neither background nor text: an emoji drawn in
// colour rather than as a monochrome glyph or a missing-glyph box.
bool has_colour_glyph(const QImage& image, const QRect& rect, const QColor& ink, const QColor& bg) {
  // The tolerance of 60, against 14 for text, lets uneven antialiasing pass, so that one pixel
  // found beyond it is enough to show an emoji's own colour.
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (!is_blend(image.pixelColor(x, y), ink, bg, 60)) return true;
  return false;
}

// Whether the system has a colour emoji font the window's families reach. Linux has Noto Color
// Emoji (a build dependency), Windows Segoe UI Emoji; a Wine prefix has neither, and the Noto
// font, offered to it, brings down Qt's GDI font engine.
bool colour_emoji_font() {
  const QStringList families = QFontDatabase::families();
  return families.contains(QStringLiteral("Noto Color Emoji")) ||
         families.contains(QStringLiteral("Segoe UI Emoji"));
}
constexpr const char* no_colour_emoji = "no colour emoji font here (a bare Wine prefix)";

class WindowLayout : public ::testing::Test {
 protected:
  // Comes first because the members below are initialised from it, in the order they are declared.
  TestWindow w;
  QLabel* title = w.named<QLabel>("title");
  QLabel* subtitle = w.named<QLabel>("subtitle");
  // Null when the title is not found, so tests that read the card's geometry assert it first. A
  // non-null card also proves that the title exists, which TitleAndSubtitle relies on.
  QWidget* card = title ? title->parentWidget() : nullptr;
  QWidget* content = w.row("fseq_row")->parentWidget();
};

TEST_F(WindowLayout, MainWindowIsFixedTitledAndPlain) {
  EXPECT_EQ(w.root.windowTitle(), qs("FSEQ → WS2 Конвертер | Tavrimo"));
  EXPECT_EQ(w.root.size(), QSize(720, 800));
  EXPECT_EQ(w.root.minimumSize(), QSize(720, 800));
  EXPECT_EQ(w.root.maximumSize(), QSize(720, 800));
  EXPECT_TRUE(w.root.findChildren<QMenuBar*>().isEmpty());
  EXPECT_TRUE(w.root.findChildren<QToolBar*>().isEmpty());
  EXPECT_TRUE(w.root.findChildren<QStatusBar*>().isEmpty());
}

TEST_F(WindowLayout, CardIsCentredWithABandOfBackgroundAround) {
  ASSERT_NE(card, nullptr);
  // The margins are equal on opposite sides: (720 - 680) / 2 = 20 and (800 - 760) / 2 = 20.
  EXPECT_EQ(w.in_root(*card), QRect(20, 20, 680, 760));
  EXPECT_EQ(card->minimumSize(), QSize(680, 760));
  EXPECT_EQ(card->maximumSize(), QSize(680, 760));
  const QImage image = w.grab();
  // Four points in the middle of the band, then the two pixels diagonally next to the card's
  // corners: it covers 20 to 699 across and 20 to 779 down, so (19, 19) and (700, 780) are just
  // outside.
  for (const QPoint p : {QPoint(10, 400), QPoint(710, 400), QPoint(360, 10), QPoint(360, 790),
                         QPoint(19, 19), QPoint(700, 780)})
    EXPECT_EQ(image.pixelColor(p), window_bg) << p.x() << "," << p.y();
  for (const QPoint p : {QPoint(20, 20), QPoint(699, 20), QPoint(20, 779), QPoint(699, 779)})
    EXPECT_EQ(image.pixelColor(p), white) << p.x() << "," << p.y();
}

TEST_F(WindowLayout, TitleAndSubtitle) {
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(title->text(), qs("✨ FSEQ → WS2 Конвертер"));
  EXPECT_EQ(subtitle->text(),
            qs("Индексный формат с палитрой 256 цветов. Защита от 'зацепления' линий через "
               "xlights_rgbeffects.xml"));
  expect_font(title, ui_families, 18, true);
  expect_font(subtitle, ui_families, 9, false);
  EXPECT_EQ(title->y(), 20);
  EXPECT_NEAR(title->x() + title->width() / 2.0, 340, 1);
  EXPECT_EQ(subtitle->y(), bottom(title) + 5);
  EXPECT_TRUE(subtitle->wordWrap());
  EXPECT_EQ(subtitle->width(), 620);
  EXPECT_EQ(subtitle->x(), 30);
  EXPECT_TRUE(subtitle->alignment() & Qt::AlignHCenter);
  // The subtitle does not fit in 620 on one line: it breaks, and each line stays centred.
  EXPECT_GT(subtitle->height(), 1.5 * QFontMetrics(subtitle->font()).height());
  EXPECT_EQ(content->y(), bottom(subtitle) + 20);

  const QImage image = w.grab();
  // The left half is left out because the emoji's own colours could be further from white than the
  // blue is.
  expect_ink(image, right_half(w.in_root(*title)), blue, white);
  expect_ink(image, w.in_root(*subtitle), grey, white);
  // Last, so that everything above has been checked even where this test ends as skipped.
  if (!colour_emoji_font()) GTEST_SKIP() << no_colour_emoji;
  EXPECT_TRUE(has_colour_glyph(image, w.in_root(*title), blue, white)) << "✨ not in colour";
}

enum class Kind { file, text, choice, checkbox };
// One row of the form as it should appear. The kind picks the branch in
// EachRowHasLabelHintThenInput, and value is not read for a checkbox, so it may be null there.
struct RowCase {
  const char* row;  // object name
  const char* label;
  Kind kind;
  const char* hint;  // nullptr: none
  const char* value;
};
// In order from top to bottom: SevenRowsInOrderSixApart adds up heights along this table, so a row
// out of place fails it.
const RowCase rows[] = {
    {.row = "fseq_row",
     .label = "1. Файл анимации (.fseq):",
     .kind = Kind::file,
     .hint = nullptr,
     .value = ""},
    {.row = "xml_row",
     .label = "2. xlights_rgbeffects.xml (рекомендуется):",
     .kind = Kind::file,
     .hint = "Автоматически защитит от 'зацепления' линий и мусора в каналах",
     .value = ""},
    {.row = "num_leds_row",
     .label = "3. Количество светодиодов:",
     .kind = Kind::text,
     .hint = "Максимум 3072 для ESP32-S3, 1200 для ESP8266",
     .value = "629"},
    {.row = "frames_row",
     .label = "4. Кадры (0 = все из файла):",
     .kind = Kind::text,
     .hint = "Паузы сохраняются автоматически",
     .value = "0"},
    {.row = "color_order_row",
     .label = "5. Цветовая схема в FSEQ:",
     .kind = Kind::choice,
     .hint = nullptr,
     .value = "RGB"},
    {.row = "segments_row",
     .label = "6. Распределение по контроллерам:",
     .kind = Kind::text,
     .hint = "Пример: 560,1000,320 → три файла для трёх контроллеров",
     .value = ""},
    {.row = "auto_zero_row",
     .label = "✅ Автоматически обнулять неактивные пиксели",
     .kind = Kind::checkbox,
     .hint = "Рекомендуется: предотвращает артефакты от 'мусора' в FSEQ",
     .value = nullptr},
};

TEST_F(WindowLayout, SevenRowsInOrderSixApart) {
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->x(), 30);
  EXPECT_EQ(content->width(), 620);
  // Each row keeps 6 free above and below, so the first starts at 6 and neighbours are 12 apart. A
  // first row 40 high would put the second at 6 + 40 + 12 = 58.
  int expected_top = 6;
  for (const RowCase& c : rows) {
    QWidget* row = w.row(c.row);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->parentWidget(), content) << c.label;
    EXPECT_EQ(row->y(), expected_top) << c.label;
    EXPECT_EQ(row->x(), 0) << c.label;
    EXPECT_EQ(row->width(), 620) << c.label;
    expected_top = bottom(row) + 12;
  }
  // The loop has added 12 after the last row, of which only 6 belong to the form.
  EXPECT_EQ(content->height(), expected_top - 6);
}

// The widget of the row below its label (or checkbox) and hint: the entry, drop-down or, for a
// checkbox row, the hint itself.
TEST_F(WindowLayout, EachRowHasLabelHintThenInput) {
  const QImage image = w.grab();
  for (const RowCase& c : rows) {
    SCOPED_TRACE(c.label);
    QWidget* row = w.row(c.row);
    ASSERT_NE(row, nullptr);
    QWidget* caption = nullptr;
    if (c.kind == Kind::checkbox) {
      auto* box = row->findChild<QCheckBox*>("caption");
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(), qs(c.label));
      EXPECT_TRUE(box->isChecked());
      caption = box;
    } else {
      auto* text = row->findChild<QLabel*>("caption");
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->text(), qs(c.label));
      expect_ink(image, w.in_root(*text), default_text(), white);
      caption = text;
    }
    expect_font(caption, ui_families, 10, false);
    EXPECT_EQ(caption->geometry().topLeft(), QPoint(0, 0));
    // Moves down the row as each part is checked, so a wrong height or gap shows up at the next
    // part. A hint follows a checkbox with no gap and a label after 4.
    int next_top = bottom(caption) + (c.kind == Kind::checkbox ? 0 : 4);

    QLabel* hint = row->findChild<QLabel*>("hint");
    EXPECT_EQ(hint != nullptr, c.hint != nullptr);
    if (c.hint) {
      ASSERT_NE(hint, nullptr);
      EXPECT_EQ(hint->text(), qs(c.hint));
      EXPECT_EQ(hint->parentWidget(), row);
      expect_font(hint, ui_families, 8, false);
      EXPECT_EQ(hint->geometry().topLeft(), QPoint(0, next_top));
      expect_ink(image, w.in_root(*hint), grey, white);
      next_top = bottom(hint) + 2;
    }

    QWidget* input = nullptr;
    switch (c.kind) {
      case Kind::file: {
        auto* entry = row->findChild<QLineEdit*>();
        ASSERT_NE(entry, nullptr);
        // Entry and button share a line of their own inside the row, and it is the line that must
        // end the row.
        auto* line = entry->parentWidget();
        auto* browse = line->findChild<QPushButton*>("browse");
        ASSERT_NE(browse, nullptr);
        EXPECT_EQ(browse->text(), qs("📁 Выбрать"));
        expect_font(entry, mono_families, 9, false);
        expect_font(browse, ui_families, 9, false);
        EXPECT_EQ(entry->text(), qs(c.value));
        EXPECT_EQ(entry->x(), 0);
        EXPECT_EQ(browse->x(), entry->x() + entry->width() + 8);
        EXPECT_EQ(browse->x() + browse->width(), 620);
        EXPECT_EQ(line->width(), 620);
        input = line;
        break;
      }
      case Kind::text: {
        auto* entry = row->findChild<QLineEdit*>();
        ASSERT_NE(entry, nullptr);
        expect_font(entry, mono_families, 10, false);
        EXPECT_EQ(entry->text(), qs(c.value));
        EXPECT_EQ(entry->x(), 0);
        // 30 characters of the entry's font fit between its margins, 31 do not.
        QStyleOptionFrame option;
        option.initFrom(entry);
        // The contents rectangle still includes the line edit's own margin of 2 on each side. With
        // digits 8 wide, inner must be from 240 to 247.
        const int inner =
            entry->style()->subElementRect(QStyle::SE_LineEditContents, &option, entry).width() -
            2 * 2;
        const int digit = entry->fontMetrics().horizontalAdvance(QLatin1Char('0'));
        EXPECT_GE(inner, 30 * digit);
        EXPECT_LT(inner, 31 * digit);
        input = entry;
        break;
      }
      case Kind::choice: {
        auto* choice = row->findChild<QComboBox*>("choice");
        ASSERT_NE(choice, nullptr);
        EXPECT_FALSE(choice->isEditable());
        QStringList items;
        for (int i = 0; i < choice->count(); ++i) items << choice->itemText(i);
        EXPECT_EQ(items, QStringList({"RGB", "GRB", "RBG", "BRG", "BGR", "GBR"}));
        EXPECT_EQ(choice->currentText(), qs(c.value));
        EXPECT_EQ(choice->minimumContentsLength(), 28);
        EXPECT_EQ(choice->sizeAdjustPolicy(), QComboBox::AdjustToMinimumContentsLengthWithIcon);
        expect_font(choice, ui_families, 10, false);
        EXPECT_EQ(choice->x(), 0);
        input = choice;
        break;
      }
      case Kind::checkbox:
        EXPECT_EQ(row->height(), next_top);
        break;
    }
    if (input) {
      EXPECT_EQ(input->y(), next_top);
      EXPECT_EQ(bottom(input), row->height());
    }
  }
}

// Entries of both kinds: a solid frame one pixel wide and 3 of extra height above and below the
// text.
TEST_F(WindowLayout, EntriesHaveThinFrameAndPadding) {
  const QImage image = w.grab();
  const auto entries = w.root.findChildren<QLineEdit*>();
  ASSERT_EQ(entries.size(), 5);
  for (QLineEdit* entry : entries) {
    QStyleOptionFrame option;
    option.initFrom(entry);
    const QRect text_area =
        entry->style()->subElementRect(QStyle::SE_LineEditContents, &option, entry);
    // One pixel of frame and three of padding. QRect's bottom is the last row inside, so the lower
    // gap needs another 1 taken off: height 25 and bottom 20 give 4.
    EXPECT_EQ(text_area.top(), 1 + 3);
    EXPECT_EQ(entry->height() - text_area.bottom() - 1, 1 + 3);
    const QRect r = w.in_root(*entry);
    // Sampled at mid-height: the outermost column is frame, the next is already background, so the
    // frame is one pixel wide.
    EXPECT_EQ(image.pixelColor(r.left(), r.center().y()), default_text());
    EXPECT_EQ(image.pixelColor(r.left() + 1, r.center().y()), white);
  }
}

struct ButtonCase {
  const char* caption;
  QColor background;
  int pad_x, pad_y;
  int points;
  bool bold;
  Qt::CursorShape cursor;
};

TEST_F(WindowLayout, ButtonsAreFlatColouredAndPadded) {
  const ButtonCase cases[] = {
      {.caption = "🚀 Конвертировать в WS2",
       .background = blue,
       .pad_x = 25,
       .pad_y = 10,
       .points = 12,
       .bold = true,
       .cursor = Qt::PointingHandCursor},
      {.caption = "📁 Выбрать",
       .background = browse_blue,
       .pad_x = 10,
       .pad_y = 3,
       .points = 9,
       .bold = false,
       .cursor = Qt::ArrowCursor},
  };
  const QImage image = w.grab();
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(c.caption);
    for (QPushButton* b : w.root.findChildren<QPushButton*>()) {
      if (b->text() != qs(c.caption)) continue;
      expect_font(b, ui_families, c.points, c.bold);
      EXPECT_EQ(b->cursor().shape(), c.cursor);
      // An arrow cursor must be the default one, not one set on the button, and the shape alone
      // cannot tell these apart.
      EXPECT_EQ(b->testAttribute(Qt::WA_SetCursor), c.cursor != Qt::ArrowCursor);
      QStyleOptionButton option;
      option.initFrom(b);
      const QRect inside = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
      EXPECT_EQ(inside.left(), c.pad_x);
      EXPECT_EQ(inside.top(), c.pad_y);
      EXPECT_EQ(b->width() - inside.right() - 1, c.pad_x);
      EXPECT_EQ(b->height() - inside.bottom() - 1, c.pad_y);
      const QRect r = w.in_root(*b);
      // Flat: the background reaches the very edge, with no bevel or frame.
      for (const QPoint p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
        EXPECT_EQ(image.pixelColor(p), c.background);
      // Inside the padding and past the emoji, where only caption letters remain.
      expect_ink(image, right_half(r.adjusted(c.pad_x, c.pad_y, -c.pad_x, -c.pad_y)), white,
                 c.background);
      if (colour_emoji_font()) {
        EXPECT_TRUE(has_colour_glyph(image, r, white, c.background)) << "emoji not in colour";
      }
    }
  }
  if (!colour_emoji_font()) GTEST_SKIP() << no_colour_emoji;
}

TEST_F(WindowLayout, ProgressBarButtonAndLogBelowTheForm) {
  QProgressBar* bar = w.app.progress();
  QPlainTextEdit* log = w.app.log();
  QPushButton* button = w.convert_button();
  ASSERT_TRUE(bar && log && button);
  EXPECT_EQ(bar->parentWidget(), card);
  EXPECT_EQ(bar->orientation(), Qt::Horizontal);
  EXPECT_EQ(bar->geometry().x(), 30);
  EXPECT_EQ(bar->width(), 620);
  EXPECT_EQ(bar->y(), bottom(content) + 5);
  EXPECT_EQ(bar->value(), bar->minimum());
  EXPECT_LT(bar->minimum(), bar->maximum());

  EXPECT_EQ(button->y(), bottom(bar) + 15);
  EXPECT_NEAR(button->x() + button->width() / 2.0, 340, 1);

  EXPECT_EQ(log->parentWidget(), card);
  EXPECT_EQ(log->y(), bottom(button) + 15);
  EXPECT_EQ(log->x(), 30);
  EXPECT_EQ(log->width(), 620);
  // An upper limit, since the log may be shorter than the room left: 760 less the margin of 20
  // puts its lowest edge at 740.
  EXPECT_LE(bottom(log) + 20, 760);
}

TEST_F(WindowLayout, LogIsAPlainEditableAreaHoldingTheReadyLine) {
  QPlainTextEdit* log = w.app.log();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->toPlainText(),
            qs("✅ Готов к конвертации. Укажите xlights_rgbeffects.xml для защиты от "
               "'зацепления'!"));
  expect_font(log, mono_families, 9, false);
  EXPECT_FALSE(log->isReadOnly());
  EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(log->wordWrapMode(), QTextOption::WrapAnywhere);

  const QImage image = w.grab();
  const QRect r = w.in_root(*log);
  // Two pixels in from the bottom right corner, clear of the frame and where a scroll bar would
  // show.
  EXPECT_EQ(image.pixelColor(r.right() - 2, r.bottom() - 2), log_bg);
  EXPECT_EQ(image.pixelColor(r.left(), r.center().y()), default_text());
  EXPECT_EQ(image.pixelColor(r.left() + 1, r.center().y()), log_bg);
  // The frame has the colour of the text and would satisfy the check by itself, so it is cut off
  // first.
  expect_ink(image, right_half(r.adjusted(2, 2, -2, -2)), default_text(), log_bg);
  if (!colour_emoji_font()) GTEST_SKIP() << no_colour_emoji;
  EXPECT_TRUE(has_colour_glyph(image, r.adjusted(2, 2, -2, -2), default_text(), log_bg))
      << "✅ not in colour";
}

// The log asks for nine lines; where the card has less room left, it shows fewer, and the form
// above it keeps its full size.
TEST_F(WindowLayout, LogAsksForNineLinesAndGivesWayWhenTheCardIsFull) {
  QPlainTextEdit* log = w.app.log();
  ASSERT_NE(log, nullptr);
  // Fills the log with the given number of lines; a scroll range above zero means that they do not
  // all fit.
  const auto needs_scrolling = [&](int lines) {
    QStringList text;
    for (int i = 0; i < lines; ++i) text << QStringLiteral("line %1").arg(i);
    log->setPlainText(text.join('\n'));
    return log->verticalScrollBar()->maximum() > 0;
  };
  const int shown_height = log->height();
  // Set by hand, past the layout, to test the height the log asks for; its maximum height is the
  // nine lines.
  log->resize(log->width(), log->maximumHeight());
  EXPECT_FALSE(needs_scrolling(9));
  EXPECT_TRUE(needs_scrolling(10));
  log->resize(log->width(), shown_height);

  // Getting less than it asks for is allowed only when the log fills the card down to the margin
  // of 20.
  if (shown_height < log->maximumHeight()) {
    EXPECT_EQ(bottom(log) + 20, 760);
  }
  for (QWidget* other :
       {static_cast<QWidget*>(title), static_cast<QWidget*>(subtitle), content,
        static_cast<QWidget*>(w.app.progress().data()), static_cast<QWidget*>(w.convert_button())})
    EXPECT_EQ(other->height(), other->sizeHint().height()) << other->metaObject()->className();
}

TEST_F(WindowLayout, CheckboxSitsOnWhite) {
  auto* box = w.row("auto_zero_row")->findChild<QCheckBox*>("caption");
  ASSERT_NE(box, nullptr);
  const QImage image = w.grab();
  const QRect r = w.in_root(*box);
  EXPECT_EQ(image.pixelColor(r.right(), r.top()), white);
  EXPECT_EQ(image.pixelColor(r.right(), r.bottom()), white);
  if (!colour_emoji_font()) GTEST_SKIP() << no_colour_emoji;
  EXPECT_TRUE(has_colour_glyph(image, r, default_text(), white)) << "✅ not in colour";
}

// The rendered window, kept next to the suite's build for review: the file holds the whole
// window as shown, pixel for pixel.
TEST_F(WindowLayout, ScreenshotForReviewIsTheWholeWindow) {
  const QImage shown = w.grab();
  const QString path = QString::fromStdString(build_dir() + "/app-window.png");
  ASSERT_TRUE(shown.save(path)) << path.toStdString();
  const QImage saved(path);
  EXPECT_EQ(saved.size(), QSize(720, 800));
  // Loading a PNG may give another pixel format, and QImage compares formats too, so the formats
  // are matched first.
  EXPECT_TRUE(saved.convertToFormat(shown.format()) == shown);
}

}  // namespace
}  // namespace fseq2ws2::testing
