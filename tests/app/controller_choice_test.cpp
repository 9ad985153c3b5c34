// The controller drop-down of the layout row: offered only when the layout's networks file has
// more than one controller with pixel models, and the run then packs that controller's models.
#include "controller_choice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "fseq_builder.h"
#include "window_support.h"

namespace fseq2ws2::testing {
namespace {

// C1: one universe of 9 channels (1-9) with A, 3 nodes. C2: 12 channels (10-21) with B, 2 nodes
// and one null pixel before them on its port: 3 LEDs. C3 holds no model.
const char* const three_controllers =
    "<Networks>"
    "<Controller Name=\"C1\" Type=\"Ethernet\" Protocol=\"E131\">"
    "<network NetworkType=\"E131\" ComPort=\"10.0.0.1\" BaudRate=\"1\" MaxChannels=\"9\"/>"
    "</Controller>"
    "<Controller Name=\"ESP32 крыльцо\" Type=\"Ethernet\" Protocol=\"DDP\">"
    "<network NetworkType=\"DDP\" ComPort=\"10.0.0.2\" MaxChannels=\"12\"/>"
    "</Controller>"
    "<Controller Name=\"C3\" Type=\"Ethernet\" Protocol=\"DDP\">"
    "<network NetworkType=\"DDP\" ComPort=\"10.0.0.3\" MaxChannels=\"30\"/>"
    "</Controller></Networks>";
const char* const two_models =
    "<xrgb><models>"
    "<model name=\"A\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"3\" StartChannel=\"!C1:1\"/>"
    "<model name=\"B\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"2\" "
    "StartChannel=\"!ESP32 крыльцо:1\">"
    "<ControllerConnection Port=\"1\" nullNodes=\"1\"/></model>"
    "</models></xrgb>";

struct ShowFolder {
  TempDir dir;
  std::string layout = dir.file("xlights_rgbeffects.xml");
  std::string fseq = dir.file("show.fseq");
  explicit ShowFolder(const char* networks, const char* models = two_models) {
    if (networks) write_file(dir.file("xlights_networks.xml"), std::string(networks));
    write_file(layout, std::string(models));
    // 21 channels, 2 frames: channel c of frame f is (7f + 13c + 1) & 0xff.
    write_file(fseq, make_fseq(21, 2, pattern_frames(21, 2)));
  }
};

TEST(ControllerChoice, ControllersWithPixelModelsAndTheirStripLeds) {
  ShowFolder show(three_controllers);
  const std::vector<ControllerPixels> found = layout_controllers(show.layout);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "C1");
  EXPECT_EQ(found[0].pixels, 3);
  EXPECT_EQ(controller_choice_text(found[1]), "ESP32 крыльцо — 3 пикс.");
  EXPECT_TRUE(layout_controllers(show.dir.file("нет.xml")).empty());
  ShowFolder bare(nullptr);
  EXPECT_TRUE(layout_controllers(bare.layout).empty());
}

struct Row {
  QLabel* hint;
  QWidget* line;
  QComboBox* choice;
};
Row xml_row(TestWindow& w) {
  QWidget* row = w.row("xml_row");
  return {row->findChild<QLabel*>("hint"), row->findChild<QWidget*>("controller_line"),
          row->findChild<QComboBox*>("controller")};
}

// No layout, a layout without a networks file, one controller with models: the row as always.
TEST(ControllerChoice, WithoutAChoiceTheRowKeepsItsHint) {
  TestWindow plain;
  const int height = plain.row("xml_row")->height();
  ShowFolder bare(nullptr);
  const char* one_controller =
      "<xrgb><models><model name=\"A\" DisplayAs=\"Single Line\" parm1=\"1\" parm2=\"3\" "
      "StartChannel=\"!C1:1\"/></models></xrgb>";
  ShowFolder one(three_controllers, one_controller);
  for (const std::string& path : {std::string(), bare.layout, one.layout}) {
    SCOPED_TRACE(path);
    TestWindow w;
    w.app.xml_path() = QString::fromStdString(path);
    QApplication::processEvents();
    const Row r = xml_row(w);
    ASSERT_NE(r.line, nullptr);
    EXPECT_TRUE(r.hint->isVisible());
    EXPECT_FALSE(r.line->isVisible());
    EXPECT_EQ(w.row("xml_row")->height(), height);
    EXPECT_EQ(w.app.controller().value(), QString());
  }
}

TEST(ControllerChoice, TwoControllersPutTheDropDownInTheHintsPlace) {
  ShowFolder show(three_controllers);
  TestWindow w;
  const int hint_y = xml_row(w).hint->y();
  w.row("xml_row")->findChild<QLineEdit*>()->setText(QString::fromStdString(show.layout));
  QApplication::processEvents();
  const Row r = xml_row(w);
  QApplication::processEvents();  // the row is laid out again once the drop-down shows
  EXPECT_FALSE(r.hint->isVisible());
  ASSERT_TRUE(r.line->isVisible());
  EXPECT_EQ(r.line->y(), hint_y);
  EXPECT_FALSE(r.choice->isEditable());
  QStringList items;
  for (int i = 0; i < r.choice->count(); ++i) items << r.choice->itemText(i);
  EXPECT_EQ(items,
            QStringList({qs("Все модели"), qs("C1 — 3 пикс."), qs("ESP32 крыльцо — 3 пикс.")}));
  EXPECT_EQ(r.choice->currentIndex(), 0);
  EXPECT_EQ(r.line->findChild<QLabel*>("controller_caption")->text(), qs("Контроллер:"));

  r.choice->setCurrentIndex(2);
  EXPECT_EQ(w.app.controller().value(), qs("ESP32 крыльцо"));
  // The window with the choice, kept next to the suite's build for review as the plain one is.
  const QImage shown = w.grab();
  const QString path = QString::fromStdString(build_dir() + "/app-window-controllers.png");
  ASSERT_TRUE(shown.save(path)) << path.toStdString();
  EXPECT_EQ(QImage(path).size(), QSize(720, 800));

  // A layout without the choice takes the drop-down away and the choice with it.
  w.app.xml_path() = QString();
  EXPECT_TRUE(r.hint->isVisible());
  EXPECT_FALSE(r.line->isVisible());
  EXPECT_EQ(w.app.controller().value(), QString());
  // Back to the layout: all models again, as at first.
  w.app.xml_path() = QString::fromStdString(show.layout);
  EXPECT_EQ(r.choice->currentIndex(), 0);
}

// A name longer than the row is cut in the drop-down, not carried past the card's edge.
TEST(ControllerChoice, ALongNameStaysInsideTheRow) {
  const std::string name(120, 'W');
  std::string networks = three_controllers, models = two_models;
  networks.replace(networks.find("ESP32 крыльцо"), std::string("ESP32 крыльцо").size(), name);
  models.replace(models.find("ESP32 крыльцо"), std::string("ESP32 крыльцо").size(), name);
  ShowFolder show(networks.c_str(), models.c_str());
  TestWindow w;
  w.app.xml_path() = QString::fromStdString(show.layout);
  QApplication::processEvents();
  const Row r = xml_row(w);
  r.choice->setCurrentIndex(2);
  QApplication::processEvents();
  ASSERT_TRUE(r.line->isVisible());
  EXPECT_EQ(r.line->width(), 620);
  EXPECT_LE(r.choice->geometry().right(), r.line->width() - 1);
  EXPECT_EQ(w.app.controller().value(), QString::fromStdString(name));
  w.root.grab().save(QString::fromStdString(build_dir() + "/app-window-long-controller.png"));
}

// With "ESP32 крыльцо" chosen its strip starts at LED 0: one null pixel (black), then B's nodes
// from channel 10 on (0-based 9: 118, 131, 144 in frame 0, 7 more each in frame 1). With all
// models LED 0 is A's first node, channels 0-2: 1, 14, 27.
TEST(ControllerChoice, TheRunPacksTheChosenControllersModels) {
  ShowFolder show(three_controllers);
  TestWindow w;
  w.app.fseq_path() = QString::fromStdString(show.fseq);
  w.app.xml_path() = QString::fromStdString(show.layout);
  w.app.num_leds() = qs("3");
  QComboBox* choice = xml_row(w).choice;
  const std::string ws2 = show.dir.file("show_ws2.bin");

  w.convert_button()->click();
  Ws2File all = read_ws2(ws2);
  EXPECT_EQ(all.rgb(0, 0), (1u << 16) | (14u << 8) | 27u);

  choice->setCurrentIndex(2);
  w.convert_button()->click();
  Ws2File own = read_ws2(ws2);
  EXPECT_EQ(own.rgb(0, 0), 0u);
  EXPECT_EQ(own.rgb(0, 1), (118u << 16) | (131u << 8) | 144u);
  EXPECT_EQ(own.rgb(1, 1), (125u << 16) | (138u << 8) | 151u);
  ASSERT_EQ(w.fake.boxes.size(), 2u);
  EXPECT_EQ(w.fake.boxes[1].title, qs("Успех"));
}

}  // namespace
}  // namespace fseq2ws2::testing
