#include "app/screenshot.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtGlobal>

#include <cstdio>
#include <filesystem>

#include "app/program_hooks.h"
#include "ui/collect_page.h"
#include "ui/splash_window.h"
#include "ui/summary_window.h"

namespace zantiro::app {

namespace {

// Long enough for the first paint and for a news fetch that fails at once.
constexpr int kSettleMilliseconds = 2000;
// The list collection: its banner and page suit a run of a list.
constexpr int kListCommand = 3;

bool save(const QPixmap& shot, const QString& path) {
  const bool saved = !shot.isNull() && shot.save(path, "PNG");
  if (!saved) std::fprintf(stderr, "zantiro: could not save the screenshot %s\n", qPrintable(path));
  return saved;
}

void save_and_quit(const QPixmap& shot, const QString& path) {
  QApplication::exit(save(shot, path) ? 0 : 1);
}

// What the display shows of a top-level window.
QPixmap shot_of(QWidget& window) { return window.screen()->grabWindow(window.winId()); }

void fail_and_quit(const char* what) {
  std::fprintf(stderr, "zantiro: %s\n", what);
  QApplication::exit(1);
}

}  // namespace

bool schedule_screenshot(ui::MainWindow& window, session::Session& session) {
  const QString path = qEnvironmentVariable("ZANTIRO_SCREENSHOT");
  if (path.isEmpty()) return false;
  // A page with rows shows how the columns share the list's width.
  const QString list = qEnvironmentVariable("ZANTIRO_SCREENSHOT_LIST");
  if (!list.isEmpty() && !session.import_list(std::filesystem::path(list.toStdString())).ok()) {
    fail_and_quit("the screenshot list could not be read");
    return true;
  }
  window.command(qEnvironmentVariableIntValue("ZANTIRO_SCREENSHOT_COMMAND"));
  QTimer::singleShot(kSettleMilliseconds, &window, [&window, path] {
    // What the display server shows, not a re-rendering of the widgets.
    save_and_quit(window.screen()->grabWindow(window.winId()), path);
  });
  return true;
}

bool schedule_failure_screenshots(ui::MainWindow& window, session::Session& session) {
  const QString folder = qEnvironmentVariable("ZANTIRO_SCREENSHOT_FAILURES");
  const QString list = qEnvironmentVariable("ZANTIRO_SCREENSHOT_LIST");
  if (folder.isEmpty() || list.isEmpty()) return false;
  const std::filesystem::path list_file(list.toStdString());
  if (!session.import_list(list_file).ok()) {
    fail_and_quit("the screenshot list could not be read");
    return true;
  }
  window.command(kListCommand);
  auto* page = static_cast<ui::CollectPage*>(window.page(ui::MainWindow::Page::collect));
  const std::filesystem::path package = list_file.parent_path() / "out" / "failures.csv";
  page->seams().choose_save_path = [package] { return QString::fromStdString(package.string()); };
  page->change_save_path();
  page->start_run();
  // The start looks at the files first: idle only when it was refused.
  if (page->run_state() == ui::CollectPage::RunState::idle) {
    fail_and_quit("the screenshot run did not start");
    return true;
  }
  // The end of the run clicks the hidden `pms`, which has opened the summary
  // by the time this handler runs.
  QPushButton* summary_button = page->findChild<QPushButton*>(QStringLiteral("pms"));
  if (summary_button == nullptr) {
    fail_and_quit("the collect page has no summary button");
    return true;
  }
  QObject::connect(summary_button, &QPushButton::clicked, &window, [page, folder] {
    QTimer::singleShot(kSettleMilliseconds, &page->summary_window(), [page, folder] {
      ui::SummaryWindow& summary = page->summary_window();
      if (!save(shot_of(summary), folder + QStringLiteral("/summary_failures.png"))) {
        QApplication::exit(1);
        return;
      }
      summary.show_failures();
      QTimer::singleShot(kSettleMilliseconds, &summary, [page, folder] {
        save_and_quit(shot_of(page->summary_window().failure_window()),
                      folder + QStringLiteral("/failure_list.png"));
      });
    });
  });
  return true;
}

bool schedule_dialog_screenshot(ui::MainWindow& window) {
  const QString path = qEnvironmentVariable("ZANTIRO_SCREENSHOT_DIALOG");
  if (path.isEmpty()) return false;
  window.command(kListCommand);
  auto* page = static_cast<ui::CollectPage*>(window.page(ui::MainWindow::Page::collect));
  // The shot is taken while the dialog's own loop runs; exit ends both loops.
  QTimer::singleShot(kSettleMilliseconds, &window, [path] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) {
      fail_and_quit("no save dialog is open");
      return;
    }
    save_and_quit(shot_of(*dialog), path);
  });
  QTimer::singleShot(0, page, [page] { page->change_save_path(); });
  return true;
}

bool schedule_splash_screenshot(ui::AppStart& start) {
  const QString path = qEnvironmentVariable("ZANTIRO_SCREENSHOT_SPLASH");
  if (path.isEmpty()) return false;
  QObject::connect(&start, &ui::AppStart::loadingCredentials, &start, [&start, path] {
    // The fetch may end before the display has drawn the splash, so the
    // splash is drawn into the picture at once instead of read back.
    save_and_quit(start.splash()->grab(), path);
  });
  return true;
}

ui::ProgramHooks program_hooks() {
  ui::ProgramHooks hooks;
  hooks.starting = [](ui::AppStart& start, session::Session& session) {
    schedule_splash_screenshot(start);
    QObject::connect(&start, &ui::AppStart::shown, &start, [&start, &session] {
      if (!schedule_failure_screenshots(*start.window(), session) &&
          !schedule_dialog_screenshot(*start.window()))
        schedule_screenshot(*start.window(), session);
    });
  };
  return hooks;
}

}  // namespace zantiro::app
