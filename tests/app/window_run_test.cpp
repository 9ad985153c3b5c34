// The window operations the run uses, and whole runs started by the convert button: the log, the
// boxes, the files, the progress bar, a second press during a run and a close during a run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QWindow>
#include <filesystem>
#include <limits>

#include "fseq2ws2/base/whole_number.h"
#include "fseq_builder.h"
#include "window_host.h"
#include "window_support.h"

namespace fseq2ws2::testing {
namespace {

// Tests WindowHost, through which a run reaches the window, first one operation at a time and then
// as part of whole conversions. TestWindow supplies a window whose dialogs are fakes: message
// boxes are recorded in fake.boxes and answer at once, so a run has finished, without a user, when
// click() returns. Events get through only at log lines and refreshes, so the tests post events,
// or hook on_box and textChanged, to act in the middle of a run.
const char* const ready_line =
    "✅ Готов к конвертации. Укажите xlights_rgbeffects.xml для защиты от 'зацепления'!";

QString log_text(TestWindow& w) { return w.app.log()->toPlainText(); }

// --- the window operations -------------------------------------------------------------------

struct OperationCase {
  const char* name;
  std::function<void(WindowHost&)> operation;
  bool lets_events_run;
};

TEST(WindowOperations, OnlyLogLinesAndRefreshesLetPendingEventsRun) {
  const OperationCase cases[] = {
      {.name = "log_msg",
       .operation = [](WindowHost& h) { h.log_msg("строка"); },
       .lets_events_run = true},
      {.name = "refresh", .operation = [](WindowHost& h) { h.refresh(); }, .lets_events_run = true},
      {.name = "clear_log",
       .operation = [](WindowHost& h) { h.clear_log(); },
       .lets_events_run = false},
      {.name = "set_progress_maximum",
       .operation = [](WindowHost& h) { h.set_progress_maximum(10); },
       .lets_events_run = false},
      {.name = "set_progress_value",
       .operation = [](WindowHost& h) { h.set_progress_value(3); },
       .lets_events_run = false},
      {.name = "read_settings",
       .operation = [](WindowHost& h) { h.read_settings(); },
       .lets_events_run = false},
  };
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, so no log text or waiting event carries over.
    TestWindow w;
    WindowHost host(w.app);
    bool ran = false;
    // A probe waiting in the event queue: it runs only if the operation handles pending events
    // before it returns. The rule matters because events let in during a run can be a second press
    // or a close.
    QMetaObject::invokeMethod(
        &w.root, [&ran] { ran = true; }, Qt::QueuedConnection);
    c.operation(host);
    EXPECT_EQ(ran, c.lets_events_run);
  }
}

struct LogCase {
  bool clear_first;
  std::vector<const char*> lines;
  const char* expected;  // after the ready line unless cleared
};

TEST(WindowOperations, EveryLogLineComesAfterALineBreak) {
  const LogCase cases[] = {
      {.clear_first = false, .lines = {"a"}, .expected = "\na"},
      {.clear_first = false, .lines = {""}, .expected = "\n"},
      {.clear_first = false, .lines = {"\nb"}, .expected = "\n\nb"},
      {.clear_first = false, .lines = {"a\nb", "c"}, .expected = "\na\nb\nc"},
      {.clear_first = true, .lines = {}, .expected = ""},
      {.clear_first = true,
       .lines = {"📥 Чтение show.fseq..."},
       .expected = "\n📥 Чтение show.fseq..."},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.expected);
    TestWindow w;
    WindowHost host(w.app);
    if (c.clear_first) host.clear_log();
    for (const char* line : c.lines) host.log_msg(line);
    // The break goes before the line, not after it: adding "a" puts a line break and then "a"
    // after the ready line, so a cleared log begins with an empty line.
    EXPECT_EQ(log_text(w), (c.clear_first ? QString() : qs(ready_line)) + qs(c.expected));
  }
}

TEST(WindowOperations, LogFollowsItsEndAndKeepsWhatTheUserTyped) {
  TestWindow w;
  WindowHost host(w.app);
  QPlainTextEdit& log = *w.app.log();
  // Stands in for a user typing at the end of the ready line. The first log line must start a new
  // line after the note and not replace it.
  log.moveCursor(QTextCursor::End);
  log.insertPlainText(qs(" заметка"));
  for (int i = 0; i < 40; ++i) host.log_msg("строка " + std::to_string(i));
  QScrollBar* scroll = log.verticalScrollBar();
  EXPECT_GT(scroll->maximum(), 0);
  EXPECT_EQ(scroll->value(), scroll->maximum());
  EXPECT_TRUE(log.toPlainText().startsWith(qs(ready_line) + qs(" заметка\nстрока 0\n")));
}

TEST(WindowOperations, LongLinesWrapAtAnyCharacter) {
  TestWindow w;
  WindowHost host(w.app);
  host.log_msg(std::string(300, 'x'));
  // One block of text laid out over several lines: the wrap is visual and puts no line breaks in
  // the text. With no space in 300 letters, wrapping at words alone could not break it.
  const QTextBlock last = w.app.log()->document()->lastBlock();
  EXPECT_EQ(last.text(), QString(300, 'x'));
  EXPECT_GT(last.layout()->lineCount(), 1);
}

struct ProgressCase {
  std::int64_t maximum;
  std::int64_t value;
  double shown;  // fraction of the bar filled
};

TEST(WindowOperations, ProgressShowsValueOverMaximumAndNeverFails) {
  // 2 to the power 40 does not fit the int that QProgressBar works with, so the host has to scale
  // the values down.
  constexpr std::int64_t big = std::int64_t{1} << 40;
  const ProgressCase cases[] = {
      {.maximum = 10, .value = 5, .shown = 0.5},
      {.maximum = 10, .value = 10, .shown = 1.0},
      {.maximum = 10, .value = 0, .shown = 0.0},
      {.maximum = 1, .value = 1, .shown = 1.0},
      {.maximum = 0, .value = 0, .shown = 0.0},
      {.maximum = -5, .value = -5, .shown = 0.0},
      {.maximum = 0, .value = 7, .shown = 0.0},
      {.maximum = 10, .value = 25, .shown = 1.0},
      {.maximum = 10, .value = -3, .shown = 0.0},
      {.maximum = big, .value = big / 2, .shown = 0.5},
      {.maximum = big, .value = big, .shown = 1.0},
      {.maximum = std::numeric_limits<std::int64_t>::max(),
       .value = std::numeric_limits<std::int64_t>::max() / 4,
       .shown = 0.25},
  };
  // Cases outside the range are expected at its ends: 25 of 10 is full, -3 of 10 is empty, and a
  // maximum of 0 or less shows an empty bar. The last case holds a value near 2 to the power 61,
  // which overflows 64 bits if multiplied by 5 or more before the division.
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " of " + std::to_string(c.maximum));
    TestWindow w;
    WindowHost host(w.app);
    host.set_progress_value(0);
    host.set_progress_maximum(c.maximum);
    host.set_progress_value(c.value);
    const QProgressBar& bar = *w.app.progress();
    // An empty range would turn the bar into a busy indicator.
    ASSERT_LT(bar.minimum(), bar.maximum());
    // Compared as a fraction because the bar's own range need not be the run's maximum; the
    // tolerance leaves room for rounding in the scaling.
    const double fraction =
        double(bar.value() - bar.minimum()) / double(bar.maximum() - bar.minimum());
    EXPECT_NEAR(fraction, c.shown, 1e-6);
  }
}

TEST(WindowOperations, SettingsAreTheFormValuesAsTheyStand) {
  TestWindow w;
  w.app.fseq_path() = qs("  /шоу/show.fseq ");
  w.app.xml_path() = qs("/шоу/xlights_rgbeffects.xml");
  w.app.num_leds() = qs(" 100 ");
  w.app.frame_count_override() = qs("abc");
  w.app.color_order() = qs("BRG");
  w.app.segments() = qs("40, 60");
  w.app.auto_zero() = false;
  WindowHost host(w.app);
  // No trimming and no parsing here: the spaces around 100 and the letters in place of a frame
  // count come through. Judging them is left to the run, which reports "abc" as a conversion error
  // in a later test.
  const Settings s = host.read_settings();
  EXPECT_EQ(s.fseq_path, "  /шоу/show.fseq ");
  EXPECT_EQ(s.xml_path, "/шоу/xlights_rgbeffects.xml");
  EXPECT_EQ(s.num_leds, " 100 ");
  EXPECT_EQ(s.frame_count_override, "abc");
  EXPECT_EQ(s.color_order, "BRG");
  EXPECT_EQ(s.segments, "40, 60");
  EXPECT_FALSE(s.auto_zero);
}

TEST(WindowOperations, BoxesAreModalOverTheMainWindowWithTheirSign) {
  const std::pair<std::function<void(WindowHost&)>, QMessageBox::Icon> cases[] = {
      {[](WindowHost& h) { h.show_error("Ошибка", "текст ошибки"); }, QMessageBox::Critical},
      {[](WindowHost& h) { h.show_warning("Ошибка", "текст ошибки"); }, QMessageBox::Warning},
      {[](WindowHost& h) { h.show_info("Ошибка", "текст ошибки"); }, QMessageBox::Information},
  };
  for (const auto& [show, icon] : cases) {
    TestWindow w;
    WindowHost host(w.app);
    show(host);
    ASSERT_EQ(w.fake.boxes.size(), 1u);
    // The parent is what a modal box blocks and sits over, so it must be the main window and not
    // null.
    EXPECT_EQ(w.fake.boxes[0].parent, &w.root);
    EXPECT_EQ(w.fake.boxes[0].icon, icon);
    EXPECT_EQ(w.fake.boxes[0].title, qs("Ошибка"));
    EXPECT_EQ(w.fake.boxes[0].text, qs("текст ошибки"));
  }
}

TEST(WindowOperations, AfterTheWindowIsClosedNothingReachesIt) {
  TestWindow w;
  WindowHost host(w.app);
  EXPECT_FALSE(host.abandoned());
  // Set before the close, so that the bar still at 4 afterwards proves that the later 9 was
  // dropped.
  host.set_progress_maximum(10);
  host.set_progress_value(4);
  w.root.close();
  EXPECT_TRUE(host.abandoned());

  // With the window closed, log_msg and refresh must not handle events either, so this probe stays
  // unrun.
  bool ran = false;
  QMetaObject::invokeMethod(
      &w.root, [&ran] { ran = true; }, Qt::QueuedConnection);
  host.log_msg("после закрытия");
  host.refresh();
  host.set_progress_value(9);
  host.clear_log();
  host.show_info("Успех", "текст");
  EXPECT_FALSE(ran);
  EXPECT_EQ(log_text(w), qs(ready_line));
  EXPECT_EQ(w.app.progress()->value(), 4);
  EXPECT_TRUE(w.fake.boxes.empty());
}

// --- whole runs ------------------------------------------------------------------------------

class WindowRun : public ::testing::Test {
 protected:
  // Declared before fseq, whose initialiser asks it for the path; the constructor then writes the
  // file, so each test starts with one on disk.
  TempDir dir;
  TestWindow w;
  std::string fseq = dir.file("show.fseq");

  // 10 LEDs of 3 channels, 5 frames.
  WindowRun() { write_file(fseq, make_fseq(30, 5, pattern_frames(30, 5))); }

  QLineEdit* entry(const char* row) { return w.row(row)->findChild<QLineEdit*>(); }
  // Fills the form as a user would: the .fseq file through its browse button, the rest typed.
  void fill(const char* leds, const char* frames, const char* segments) {
    // The answer goes in before the click, because the dialog opens and takes its answer while
    // click() is still running.
    w.fake.file_answers.push_back(QString::fromStdString(fseq));
    w.row("fseq_row")->findChild<QPushButton*>("browse")->click();
    entry("num_leds_row")->setText(qs(leds));
    entry("frames_row")->setText(qs(frames));
    entry("segments_row")->setText(qs(segments));
  }
  bool exists(const char* name) { return std::filesystem::exists(dir.file(name)); }
  int count_in_log(const char* text) { return log_text(w).count(qs(text)); }
};

TEST_F(WindowRun, ConvertButtonRunsTheFormThroughToFiles) {
  fill("10", "0", "4,6");
  w.row("color_order_row")->findChild<QComboBox*>("choice")->setCurrentText(qs("GRB"));
  // The named file does not exist; the run carries on without it and logs the line checked below.
  entry("xml_row")->setText(QString::fromStdString(dir.file("нет.xml")));
  w.convert_button()->click();

  ASSERT_TRUE(exists("show_c1.bin") && exists("show_c2.bin"));
  const Ws2File c1 = read_ws2(dir.file("show_c1.bin"));
  const Ws2File c2 = read_ws2(dir.file("show_c2.bin"));
  EXPECT_EQ(c1.led_count, 4u);
  EXPECT_EQ(c2.led_count, 6u);
  EXPECT_EQ(c1.frame_count, 5u);
  // Channels read as green, red, blue: LED 0 of frame 0 holds channels 0, 13, 26, so its colour
  // is near red 13, green 0, blue 26 (the palette may move it a little).
  const std::uint32_t led0 = c1.rgb(0, 0);
  // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so the exact colour would be
  // 0x0D001A.
  EXPECT_NEAR(int(led0 >> 16), 13, 3);
  EXPECT_NEAR(int(led0 >> 8 & 0xff), 0, 3);
  EXPECT_NEAR(int(led0 & 0xff), 26, 3);

  // Worked out from the files on disk, so the size in the box and in the log is checked against
  // what was really written.
  const auto total = std::filesystem::file_size(dir.file("show_c1.bin")) +
                     std::filesystem::file_size(dir.file("show_c2.bin"));
  const QString grouped = QString::fromStdString(group_digits(static_cast<std::int64_t>(total)));
  ASSERT_EQ(w.fake.boxes.size(), 1u);
  EXPECT_EQ(w.fake.boxes[0].icon, QMessageBox::Information);
  EXPECT_EQ(w.fake.boxes[0].title, qs("Успех"));
  EXPECT_EQ(w.fake.boxes[0].text,
            qs("Конвертация завершена!\n\nФайлов создано: 2\nОбщий размер: ") + grouped +
                qs(" байт\nПапка: ") + QString::fromStdString(dir.path().string()));

  // The cleared log starts with an empty line; the run's lines follow, the ready line is gone.
  const QStringList lines = log_text(w).split('\n');
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], QString());
  EXPECT_EQ(lines[1], qs("📥 Чтение show.fseq..."));
  EXPECT_EQ(count_in_log(ready_line), 0);
  EXPECT_EQ(count_in_log("XMLLoader: Не указан — используется линейный режим (риск 'зацепления' "
                         "линий!)"),
            1);
  EXPECT_EQ(count_in_log("🔗 Режим распределения: 2 контроллеров"), 1);
  // The frame time and each file's report reach the window's log as the console's.
  EXPECT_EQ(count_in_log("ℹ️ Шаг кадра: 25 мс (40 кадров/с)"), 1);
  EXPECT_EQ(count_in_log("🎯 Точность цветов: "), 2);
  EXPECT_EQ(count_in_log("(20 мА на канал при 255)"), 2);
  EXPECT_TRUE(log_text(w).contains(qs("\n\n🎉 Готово! Создано 2 файлов, общий размер: ") + grouped +
                                   qs(" байт")));

  EXPECT_EQ(w.app.progress()->maximum(), 5);
  EXPECT_EQ(w.app.progress()->value(), 0);
  EXPECT_TRUE(w.convert_button()->isEnabled());
  EXPECT_FALSE(w.app.running());
  // The run never writes the form.
  EXPECT_EQ(w.app.num_leds().value(), qs("10"));
  EXPECT_EQ(w.app.segments().value(), qs("4,6"));

  w.root.grab().save(QString::fromStdString(build_dir() + "/app-window-after-run.png"));
}

struct StopCase {
  const char* leds;
  const char* frames;
  bool empty_path;
  std::vector<std::pair<QMessageBox::Icon, const char*>> boxes;  // icon, title
  // Null leaves the text unchecked. log_untouched below tells whether the run ended before it
  // cleared the log.
  const char* first_box_text;
  bool log_untouched;
};

TEST_F(WindowRun, BoxesOfTheRunAppearOverTheWindowAndTheBarEndsEmpty) {
  const StopCase cases[] = {
      {.leds = "629",
       .frames = "0",
       .empty_path = true,
       .boxes = {{QMessageBox::Critical, "Ошибка"}},
       .first_box_text = "Выберите файл .fseq!",
       .log_untouched = true},
      {.leds = "0",
       .frames = "0",
       .empty_path = false,
       .boxes = {{QMessageBox::Critical, "Ошибка"}},
       .first_box_text = "Количество диодов должно быть от 1 до 3072",
       .log_untouched = true},
      {.leds = "10",
       .frames = "9",
       .empty_path = false,
       .boxes = {{QMessageBox::Warning, "Предупреждение"}, {QMessageBox::Information, "Успех"}},
       .first_box_text = "Указано 9 кадров, но в файле только 5. Будет использовано 5.",
       .log_untouched = false},
      {.leds = "10",
       .frames = "abc",
       .empty_path = false,
       .boxes = {{QMessageBox::Critical, "Ошибка конвертации"}},
       .first_box_text = nullptr,
       .log_untouched = false},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(std::string(c.leds) + " LEDs, frames " + c.frames);
    // Each case has its own window, so nothing from an earlier run remains; the fixture lends only
    // the .fseq file.
    TestWindow t;
    if (!c.empty_path) t.app.fseq_path() = QString::fromStdString(fseq);
    t.app.num_leds() = qs(c.leds);
    t.app.frame_count_override() = qs(c.frames);
    t.convert_button()->click();

    ASSERT_EQ(t.fake.boxes.size(), c.boxes.size());
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(t.fake.boxes[i].parent, &t.root);
      EXPECT_EQ(t.fake.boxes[i].icon, c.boxes[i].first);
      EXPECT_EQ(t.fake.boxes[i].title, qs(c.boxes[i].second));
    }
    if (c.first_box_text) {
      EXPECT_EQ(t.fake.boxes[0].text, qs(c.first_box_text));
    }
    // Form values refused at once leave the ready line standing; once the run has got further,
    // even a failing one has replaced it.
    EXPECT_EQ(log_text(t) == qs(ready_line), c.log_untouched);
    EXPECT_EQ(t.app.progress()->value(), t.app.progress()->minimum());
  }
}

// A click that reaches the convert button while the run lets events through.
void post_click(QWidget& button) {
  const QPointF at = button.rect().center();
  const QPointF global = button.mapToGlobal(at);
  // A button counts a click only when a press is followed by a release inside it, so both are
  // posted, in this order. The event queue owns the events and deletes them.
  QCoreApplication::postEvent(
      &button, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                               Qt::NoModifier));
  QCoreApplication::postEvent(
      &button, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                               Qt::NoModifier));
}

TEST_F(WindowRun, SecondPressOfTheButtonDuringARunStartsNothing) {
  fill("10", "0", "");
  // Starts as true, so the test fails if no box ever appears.
  bool enabled_during_run = true;
  w.fake.on_box = [&](const BoxCall&) { enabled_during_run = w.convert_button()->isEnabled(); };
  // Queued before the run begins: click() blocks until the run is over, so this press and release
  // arrive at one of its refreshes, when the button is disabled and ignores them.
  post_click(*w.convert_button());
  w.convert_button()->click();
  EXPECT_FALSE(enabled_during_run);
  EXPECT_EQ(count_in_log("📥 Чтение show.fseq..."), 1);
  ASSERT_EQ(w.fake.boxes.size(), 1u);
  EXPECT_EQ(w.fake.boxes[0].title, qs("Успех"));

  // Once the run is over the button works again.
  post_click(*w.convert_button());
  // Delivers the press and release, and the whole second run takes place inside this call.
  QCoreApplication::processEvents();
  EXPECT_EQ(w.fake.boxes.size(), 2u);
}

TEST_F(WindowRun, ConvertCalledDuringARunReturnsAtOnce) {
  // Asking for 9 frames of a 5-frame file brings up a warning in mid-run, which is the moment the
  // hook needs.
  fill("10", "9", "");
  bool called = false;
  w.fake.on_box = [&](const BoxCall& box) {
    // Acts on the first warning only; otherwise an inner run, if one did start, would warn and
    // call again without end.
    if (box.icon != QMessageBox::Warning || called) return;
    called = true;
    EXPECT_TRUE(w.app.running());
    w.app.convert();
  };
  w.convert_button()->click();
  EXPECT_TRUE(called);
  ASSERT_EQ(w.fake.boxes.size(), 2u);
  EXPECT_EQ(w.fake.boxes[1].title, qs("Успех"));
  EXPECT_EQ(count_in_log("📥 Чтение show.fseq..."), 1);
}

struct CloseCase {
  const char* close_at;  // the log line during whose refresh the window is closed
  std::vector<const char*> written;
};

// The user closes the window while the run refreshes: the run writes no further file, shows no
// box and adds no line; the closed window is left alone.
TEST_F(WindowRun, ClosingTheWindowDuringARunStopsIt) {
  const CloseCase cases[] = {
      {.close_at = "📥 Чтение show.fseq...", .written = {}},
      {.close_at = "🎬 Извлечение 5 кадров...", .written = {}},
      {.close_at = "✅ show_c1.bin", .written = {"show_c1.bin"}},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.close_at);
    TempDir here;
    const std::string path = here.file("show.fseq");
    write_file(path, make_fseq(30, 5, pattern_frames(30, 5)));
    TestWindow t;
    t.app.fseq_path() = QString::fromStdString(path);
    t.app.num_leds() = qs("10");
    t.app.segments() = qs("4,6");
    bool posted = false;
    // textChanged fires inside the host's own edit of the log, so the close can be timed to an
    // exact line. posted keeps it to one request.
    QObject::connect(t.app.log(), &QPlainTextEdit::textChanged, &t.root, [&] {
      if (posted || !t.app.log()->document()->lastBlock().text().startsWith(qs(c.close_at))) return;
      posted = true;
      // As the window manager does it: a close request to the window, handled at the next
      // refresh.
      QCoreApplication::postEvent(t.root.windowHandle(), new QCloseEvent);
    });
    t.convert_button()->click();

    EXPECT_TRUE(posted);
    EXPECT_FALSE(t.root.isVisible());
    EXPECT_FALSE(t.app.running());
    EXPECT_TRUE(t.fake.boxes.empty());
    // Still the last line: the run added nothing after the window closed.
    EXPECT_TRUE(t.app.log()->document()->lastBlock().text().startsWith(qs(c.close_at)));
    for (const char* name : {"show_c1.bin", "show_c2.bin"}) {
      // Compared as strings, since == on two const char pointers compares addresses.
      const bool expected = std::find_if(c.written.begin(), c.written.end(), [&](const char* n) {
                              return std::string(n) == name;
                            }) != c.written.end();
      // Checks absence as well: closing at the line for show_c1.bin leaves that file in place and
      // show_c2.bin unwritten.
      EXPECT_EQ(std::filesystem::exists(here.file(name)), expected) << name;
    }
  }
}

}  // namespace
}  // namespace fseq2ws2::testing
