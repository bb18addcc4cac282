// How long the window thread stays busy at a stretch while a collection run
// goes on: the main window over a real session, against a zantiro-sandbox
// on loopback with a set latency, the collect page shown with the log
// filling and the status bar following the items. Two probes run on the
// window thread: every pass of the event loop is timed, and a 5 ms timer
// notes how late each of its ticks comes (the wait a user's input would
// see). Prints one result line; measures, never fails.
//
//   run_window_probe [items] [latency_ms] [sandbox] [--shots FOLDER]
//
// With --shots (scripts/screenshots, under a real display) it also saves
// FOLDER/run_window.png, the window a third into the run, and
// FOLDER/summary_window.png, the summary window at its end; the timings of
// such a run include the grabs.

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "session/session.h"
#include "ui/collect_page.h"
#include "ui/main_window.h"
#include "ui/session_bridge.h"

#ifndef ZANTIRO_SANDBOX_BIN
#define ZANTIRO_SANDBOX_BIN "zantiro-sandbox"
#endif

namespace {

namespace fs = std::filesystem;

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Result {
  double longest_pass_ms = 0;
  double longest_pass_cpu_ms = 0;
  double latest_tick_ms = 0;  // worst lateness of the 5 ms timer
  int passes = 0;
  double run_s = 0;
  int succeeded = 0;
  int total = 0;
  int log_lines = 0;
};

constexpr int kTickMs = 5;

// What the display shows of a window; the window's own drawing where the
// platform cannot grab the screen.
bool save_shot(QWidget& window, const QString& path) {
  QPixmap shot;
  if (window.screen() != nullptr) shot = window.screen()->grabWindow(window.winId());
  if (shot.isNull()) shot = window.grab();
  const bool saved = shot.save(path, "PNG");
  std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments().mid(1);
  QString shots;
  const qsizetype shots_flag = args.indexOf(QStringLiteral("--shots"));
  if (shots_flag >= 0 && shots_flag + 1 < args.size()) {
    shots = args[shots_flag + 1];
    args.remove(shots_flag, 2);
  }
  const int items = args.size() > 0 ? args[0].toInt() : 500;
  const int latency = args.size() > 1 ? args[1].toInt() : 20;
  const QString sandbox_bin = args.size() > 2 ? args[2] : QStringLiteral(ZANTIRO_SANDBOX_BIN);
  bool shots_saved = true;

  QTemporaryDir dir;
  const fs::path program_dir = fs::path(dir.path().toStdString()) / "app";
  fs::create_directories(program_dir / "options");
  const fs::path list_file = fs::path(dir.path().toStdString()) / "all.txt";

  QProcess sandbox;
  sandbox.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  sandbox.start(sandbox_bin,
                {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--items"),
                 QString::number(items), QStringLiteral("--latency-ms"), QString::number(latency),
                 QStringLiteral("--write-server-ini"),
                 QString::fromStdString((program_dir / "options" / "server.ini").string()),
                 QStringLiteral("--write-list"), QString::fromStdString(list_file.string())});
  if (!sandbox.waitForReadyRead(20000)) {
    std::fprintf(stderr, "zantiro-sandbox (%s) did not start\n", qPrintable(sandbox_bin));
    return 1;
  }

  Result result;
  {
    zantiro::ui::SessionBridge bridge;
    zantiro::session::SessionOptions options;
    options.program_dir = program_dir;
    options.environment.home = dir.path().toStdString() + "/home";
    zantiro::session::Session session(options, &bridge);
    if (!session.start_up().ok() || !session.load_credentials().ok() ||
        !session.import_list(list_file).ok()) {
      std::fprintf(stderr, "the session could not start against the sandbox\n");
      return 1;
    }
    zantiro::ui::MainWindow window(session, bridge);
    window.set_tray_check([] { return false; });
    window.command(2);  // the collect page, with its log box in view
    window.show();
    auto* page = static_cast<zantiro::ui::CollectPage*>(
        window.page(zantiro::ui::MainWindow::Page::collect));
    const fs::path package = fs::path(dir.path().toStdString()) / "out" / "probe.csv";
    page->seams().choose_save_path = [&] { return QString::fromStdString(package.string()); };
    page->seams().show_message = [](const QString&, const QString& text) {
      std::fprintf(stderr, "message: %s\n", qPrintable(text));
    };
    page->change_save_path();
    QCoreApplication::processEvents();

    bool finished = false;
    QObject::connect(&bridge, &zantiro::ui::SessionBridge::jobFinished,
                     [&](const zantiro::session::JobResult& job) {
                       result.succeeded = job.summary.succeeded;
                       result.total = job.summary.total;
                       finished = true;
                     });
    bool run_shot_due = !shots.isEmpty();
    QObject::connect(page, &zantiro::ui::CollectPage::runProgress, [&](int done, int total) {
      if (!run_shot_due || total == 0 || done * 3 < total) return;
      run_shot_due = false;
      // The log lines of the items done so far are in the box first.
      page->log_view().show_new_lines();
      QCoreApplication::processEvents();
      shots_saved = save_shot(window, shots + QStringLiteral("/run_window.png")) && shots_saved;
    });
    QElapsedTimer since_tick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const double late = static_cast<double>(since_tick.nsecsElapsed()) / 1e6 - kTickMs;
      result.latest_tick_ms = std::max(result.latest_tick_ms, late);
      since_tick.restart();
    });

    QElapsedTimer run_clock;
    run_clock.start();
    page->start_run();
    since_tick.start();
    ticker.start(kTickMs);
    while (!finished) {
      QElapsedTimer busy;
      const double cpu_start = thread_cpu_ms();
      busy.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      const double ms = static_cast<double>(busy.nsecsElapsed()) / 1e6;
      result.longest_pass_ms = std::max(result.longest_pass_ms, ms);
      result.longest_pass_cpu_ms = std::max(result.longest_pass_cpu_ms, thread_cpu_ms() - cpu_start);
      ++result.passes;
      if (ms < 1.0) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ticker.stop();
    result.run_s = static_cast<double>(run_clock.elapsed()) / 1e3;
    result.log_lines = page->log_view().document()->blockCount();
    if (!shots.isEmpty()) {
      // Time for the display to map and paint the new window.
      QElapsedTimer settle;
      settle.start();
      while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      shots_saved = save_shot(page->summary_window(), shots + QStringLiteral("/summary_window.png")) &&
                    shots_saved;
    }
  }
  sandbox.terminate();
  sandbox.waitForFinished(5000);

  std::printf(
      "%d items, %d ms latency: run %.1f s (%d of %d collected), %d log lines shown; longest "
      "event-loop pass %.1f ms (%.1f ms of CPU) in %d passes; worst lateness of a %d ms timer "
      "%.1f ms\n",
      items, latency, result.run_s, result.succeeded, result.total, result.log_lines,
      result.longest_pass_ms, result.longest_pass_cpu_ms, result.passes, kTickMs,
      result.latest_tick_ms);
  return shots_saved ? 0 : 1;
}
