// How long the window goes without processing events during a big run in the converter window:
// 3072 LEDs x 100,000 frames (0.9 GB of frames). A zero-interval timer fires at every chance the
// event loop gets; the gaps between its firings are the spans in which the window could not
// answer. Runs on Qt's offscreen platform unless a display is set.
//
//   window_responsiveness_bench [--frames N] [--tiny]   (--tiny: 100 frames, to see that the bench
//   still runs; its figures mean nothing)
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "converter_app.h"
#include "fseq_builder.h"
#include "synthetic_show.h"

using namespace fseq2ws2;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  std::uint32_t frames = 100000;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::stoul(argv[++i]);
    if (!std::strcmp(argv[i], "--tiny")) frames = 100;
  }
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::uint32_t leds = 3072;
  const std::string path = bench::bench_dir() + "/big.fseq";
  std::printf("window run: %u LEDs x %u frames, generating %.2f GB...\n", leds, frames,
              leds * 3.0 * frames / 1e9);
  testing::write_fseq(path, leds * 3, frames, bench::make_show_frames(leds, frames, 3));

  QApplication application(argc, argv);
  QWidget root;
  FSEQConverterApp app(root);
  root.show();
  app.fseq_path() = QString::fromStdString(path);
  app.num_leds() = QStringLiteral("3072");

  std::vector<Clock::time_point> ticks;
  std::vector<std::pair<Clock::time_point, QString>> lines;
  bool extracting = false;
  Clock::time_point extraction_start, extraction_end;
  app.dialogs.message = [&](QWidget*, QMessageBox::Icon, const QString& title, const QString&) {
    std::printf("box: %s\n", title.toStdString().c_str());
  };
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ticks.push_back(Clock::now());
    const QString last = app.log()->document()->lastBlock().text();
    if (!extracting && last.startsWith(QString::fromUtf8("🎬"))) {
      extracting = true;
      extraction_start = Clock::now();
    }
    if (extracting && extraction_end == Clock::time_point() &&
        last.startsWith(QString::fromUtf8("✅ Извлечено"))) {
      extraction_end = Clock::now();
    }
  });
  ticker.start();
  const auto start = Clock::now();
  app.convert();
  const double total = bench::seconds_since(start);

  double worst_extraction = 0, worst_overall = 0;
  int extraction_ticks = 0;
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    const double gap = std::chrono::duration<double>(ticks[i] - ticks[i - 1]).count();
    worst_overall = std::max(worst_overall, gap);
    if (ticks[i] > extraction_start && ticks[i] <= extraction_end) {
      worst_extraction = std::max(worst_extraction, gap);
      ++extraction_ticks;
    }
  }
  std::printf("  whole run                        %7.2f s\n", total);
  std::printf("  extraction                       %7.2f s, %d chances to process events\n",
              std::chrono::duration<double>(extraction_end - extraction_start).count(),
              extraction_ticks);
  std::printf("  longest gap during extraction    %7.3f s  (between progress steps)\n",
              worst_extraction);
  std::printf("  longest gap in the whole run     %7.3f s  (the palette and the file write)\n",
              worst_overall);
  return 0;
}
