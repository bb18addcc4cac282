// How long the window thread is busy at a stretch while 20,000 rows arrive
// from another thread (as a crawl delivers them, a listing page at a time)
// and the item list view scrolls to follow them. Measured on the real
// collect page (model, sort proxy, view, count label) under the offscreen
// platform: every pass of the event loop is timed, and the longest pass is
// the longest time the window could not answer the user. Prints one result
// line per case; measures, never fails.
//
//   item_list_window_probe [rows] [rows_per_page]

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "session/session.h"
#include "ui/collect_page.h"
#include "ui/session_bridge.h"

namespace {

using zantiro::model::ItemRow;

// CPU time of the calling thread: on a loaded machine the wall time of a pass
// also counts the time the thread waited for a core.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Result {
  double longest_cpu_ms = 0;
  double longest_ms = 0;
  double total_busy_ms = 0;
  double wall_ms = 0;
  int passes = 0;
};

std::vector<ItemRow> page_of_rows(int first, int count) {
  std::vector<ItemRow> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = first; i < first + count; ++i) {
    const std::string id = std::to_string(600000000000LL + i);
    rows.push_back({"2026新款 连衣裙 宝贝 " + std::to_string((i * 7919) % 100003),
                    std::to_string(i % 997) + ".00", "http://item.taobao.com/item.htm?id=" + id,
                    id});
  }
  return rows;
}

Result run_case(int total_rows, int rows_per_page, bool sorted) {
  zantiro::ui::SessionBridge bridge;
  zantiro::session::Session session(zantiro::session::SessionOptions{}, &bridge);
  zantiro::ui::CollectPage page(session, bridge);
  page.resize(900, 700);
  page.show();
  QTableView& view = page.item_view();
  if (sorted) view.sortByColumn(0, Qt::AscendingOrder);
  QCoreApplication::processEvents();

  Result result;
  QElapsedTimer clock;
  // The view follows the end of the list, as a user watching a crawl would,
  // and pages up and down through it.
  QTimer scroller;
  int tick = 0;
  QObject::connect(&scroller, &QTimer::timeout, [&] {
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(++tick % 4 == 0 ? bar->minimum() + (tick * 97) % std::max(1, bar->maximum())
                                  : bar->maximum());
  });
  scroller.start(16);

  std::atomic<bool> done{false};
  clock.start();
  std::thread crawler([&] {
    for (int first = 0; first < total_rows; first += rows_per_page) {
      session.items().append(page_of_rows(first, std::min(rows_per_page, total_rows - first)));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done = true;
  });
  // One pass of the event loop at a time, each timed: a pass is what the
  // window does before it can look at the user's next input.
  const auto pass = [&] {
    QElapsedTimer busy;
    const double cpu_start = thread_cpu_ms();
    busy.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double ms = static_cast<double>(busy.nsecsElapsed()) / 1e6;
    result.longest_cpu_ms = std::max(result.longest_cpu_ms, thread_cpu_ms() - cpu_start);
    result.longest_ms = std::max(result.longest_ms, ms);
    result.total_busy_ms += ms;
    ++result.passes;
    if (ms < 1.0) std::this_thread::sleep_for(std::chrono::microseconds(500));
  };
  while (!done || page.item_model().rowCount() < total_rows) pass();
  // A few more scrolls over the full list.
  const qint64 settle_until = clock.elapsed() + 500;
  while (clock.elapsed() < settle_until) pass();
  result.wall_ms = static_cast<double>(clock.elapsed());
  crawler.join();
  scroller.stop();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int per_page = argc > 2 ? std::atoi(argv[2]) : 40;
  for (const bool sorted : {false, true}) {
    const Result r = run_case(rows, per_page, sorted);
    std::printf(
        "%s: %d rows, %d a page: longest event-loop pass %.1f ms (%.1f ms of CPU), busy "
        "%.0f ms in %d passes, wall %.0f ms\n",
        sorted ? "sorted by name" : "list order", rows, per_page, r.longest_ms, r.longest_cpu_ms,
        r.total_busy_ms, r.passes, r.wall_ms);
  }
  return 0;
}
