// How long the window thread stays busy at a stretch while the collect page
// gets a second chance ready at 20,000 items: a resume (the journal read), a
// retry of the failed items (the failure list and the package read) and a
// start afresh (the abandoned run's pictures told from the package's and
// removed). The files are made first: a package of `items` lines whose
// pictures are in its folder, a failure list of `items` rows, a journal of
// `items` rows with half of them done, and `abandoned` pictures the
// abandoned run left and its journal names. No marketplace: the session holds no credentials, so
// the resume and the retry are refused once their files are read, which is
// the work measured. Every pass of the event loop is timed, from the click
// until the page is idle again. Prints one line per action; measures,
// never fails.
//
//   second_chance_window_probe [items] [abandoned]

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "model/run_summary.h"
#include "package/data_package_writer.h"
#include "package/item_record.h"
#include "run/failure_list.h"
#include "run/run_journal.h"
#include "session/session.h"
#include "text/text_helpers.h"
#include "ui/collect_page.h"
#include "ui/session_bridge.h"

namespace {

namespace fs = std::filesystem;
using zantiro::ui::CollectPage;

struct Pass {
  double longest_ms = 0;
  double total_s = 0;
  int passes = 0;
};

// Clicks `action`, then runs the event loop until the page is idle again.
Pass measure(CollectPage& page, const std::function<void()>& action) {
  Pass result;
  QElapsedTimer whole;
  whole.start();
  QElapsedTimer busy;
  busy.start();
  action();
  result.longest_ms = static_cast<double>(busy.nsecsElapsed()) / 1e6;
  while (page.run_state() != CollectPage::RunState::idle) {
    busy.restart();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double ms = static_cast<double>(busy.nsecsElapsed()) / 1e6;
    result.longest_ms = std::max(result.longest_ms, ms);
    ++result.passes;
    if (ms < 1.0) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  result.total_s = static_cast<double>(whole.elapsed()) / 1e3;
  return result;
}

std::string picture_name(int item, int picture) {
  char name[40];
  std::snprintf(name, sizeof name, "%016X%016X", static_cast<unsigned>(item) * 2654435761u,
                static_cast<unsigned>(picture + 1) * 40503u + static_cast<unsigned>(item));
  return name;
}

void touch(const fs::path& path) { std::ofstream(path, std::ios::binary) << "x"; }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments().mid(1);
  const int items = args.size() > 0 ? args[0].toInt() : 20000;
  const int abandoned = args.size() > 1 ? args[1].toInt() : 2000;
  constexpr int kPicturesPerItem = 5;
  // Pictures of the package on disk: one item in ten keeps its files there.
  constexpr int kItemsWithFiles = 10;

  QTemporaryDir dir;
  const fs::path root(dir.path().toStdString());
  const fs::path program_dir = root / "app";
  fs::create_directories(program_dir / "options");
  const fs::path package = root / "out" / "probe.csv";
  const fs::path pictures = zantiro::package::image_folder_for(package);
  fs::create_directories(pictures);

  // The package, its pictures and the failure list.
  zantiro::package::DataLines lines;
  std::vector<zantiro::model::ItemRow> rows;
  std::vector<zantiro::model::FailedItem> failures;
  for (int i = 0; i < items; ++i) {
    zantiro::package::ItemRecord record;
    record.num_iid = std::to_string(100000000000LL + i);
    record.title = "宝贝 " + std::to_string(i);
    record.price = "99.00";
    record.desc = "<p>" + std::string(600, 'd') + "</p>";
    for (int p = 0; p < kPicturesPerItem; ++p) {
      const std::string name = picture_name(i, p);
      record.picture += name + ":1:" + std::to_string(p) + ":|;";
      record.desc += "<img src=\"file://" + (pictures / (name + ".jpg")).string() + "\">";
      if (i % kItemsWithFiles == 0) touch(pictures / (name + ".tbi"));
    }
    lines.push_back(zantiro::package::build_data_line(record, zantiro::model::PackageLayout::v5,
                                                      "mall.example"));
    rows.push_back({record.title, record.price, "http://item.example/item.htm?id=" + record.num_iid,
                    record.num_iid});
    failures.push_back({rows.back(), "超时"});
  }
  if (!zantiro::package::write_data_package(package, zantiro::model::PackageLayout::v5, lines)
           .ok() ||
      !zantiro::run::FailureList::write(zantiro::session::Session::failed_list_path(package),
                                        failures)
           .ok()) {
    std::fprintf(stderr, "the package could not be written\n");
    return 1;
  }

  zantiro::ui::SessionBridge bridge;
  zantiro::session::SessionOptions options;
  options.program_dir = program_dir;
  options.environment.home = (root / "home").string();
  zantiro::session::Session session(options, &bridge);
  if (!session.start_up().ok()) {
    std::fprintf(stderr, "the session could not start\n");
    return 1;
  }

  // The abandoned run: its journal (the session keeps journals in its
  // working folder) and the pictures it left.
  const fs::path journal_folder = session.folders().cache_dir / "journal";
  zantiro::run::JournalHead head;
  head.package_path = fs::absolute(package);
  head.started_ns = zantiro::run::file_system_now(pictures);
  head.rows = rows;
  zantiro::run::JournalOpen opened = zantiro::run::RunJournal::create(journal_folder, head);
  if (!opened.ok()) {
    std::fprintf(stderr, "no journal: %s\n", opened.error.c_str());
    return 1;
  }
  for (int i = 0;
       i < items / 2 && opened.journal->record(i + 1, lines[static_cast<std::size_t>(i)]).ok();
       ++i) {
  }
  // Starting afresh removes only the pictures the journal says the run saved.
  std::vector<std::string> abandoned_names;
  for (int i = 0; i < abandoned; ++i) {
    abandoned_names.push_back("abandoned" + std::to_string(i) + ".tbi");
    touch(pictures / abandoned_names.back());
  }
  if (const auto recorded = opened.journal->record_pictures(abandoned_names); !recorded.ok()) {
    std::fprintf(stderr, "the abandoned pictures could not be recorded: %s\n", recorded.error.c_str());
    return 1;
  }
  opened.journal.reset();

  CollectPage page(session, bridge);
  page.seams().choose_save_path = [&] { return QString::fromStdString(package.string()); };
  int messages = 0;
  page.seams().show_message = [&](const QString&, const QString&) { ++messages; };
  CollectPage::ResumeAnswer answer = CollectPage::ResumeAnswer::resume;
  page.seams().ask_resume = [&](const zantiro::session::UnfinishedRun&) { return answer; };
  page.change_save_path();
  page.show();
  QCoreApplication::processEvents();

  const auto report = [&](const char* action, const Pass& pass) {
    std::printf(
        "%d items, %d abandoned pictures: %s: longest event-loop pass %.1f ms in %d passes, "
        "%.2f s to idle\n",
        items, abandoned, action, pass.longest_ms, pass.passes, pass.total_s);
  };
  report("resume (journal read)", measure(page, [&] { page.start_run(); }));
  report("retry (failure list and package read)",
         measure(page, [&] { page.retry_failures(QString::fromStdString(package.string())); }));
  answer = CollectPage::ResumeAnswer::start_afresh;
  report("start afresh (abandoned pictures removed)", measure(page, [&] { page.start_run(); }));
  std::size_t left = 0;
  for (const auto& entry : fs::directory_iterator(pictures)) {
    left += entry.path().filename().string().starts_with("abandoned") ? 1 : 0;
  }
  std::printf("abandoned pictures left: %zu; message boxes: %d (the refused resume and retry)\n",
              left, messages);
  return 0;
}
