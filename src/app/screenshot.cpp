#include "app/screenshot.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QtGlobal>

#include <cstdio>

#include "ui/splash_window.h"

namespace zantiro::app {

namespace {

// Long enough for the first paint and for a news fetch that fails at once.
constexpr int kSettleMilliseconds = 2000;

void save_and_quit(const QPixmap& shot, const QString& path) {
  const bool saved = !shot.isNull() && shot.save(path, "PNG");
  if (!saved) std::fprintf(stderr, "zantiro: could not save the screenshot %s\n", qPrintable(path));
  QApplication::exit(saved ? 0 : 1);
}

}  // namespace

bool schedule_screenshot(ui::MainWindow& window) {
  const QString path = qEnvironmentVariable("ZANTIRO_SCREENSHOT");
  if (path.isEmpty()) return false;
  window.command(qEnvironmentVariableIntValue("ZANTIRO_SCREENSHOT_COMMAND"));
  QTimer::singleShot(kSettleMilliseconds, &window, [&window, path] {
    // What the display server shows, not a re-rendering of the widgets.
    save_and_quit(window.screen()->grabWindow(window.winId()), path);
  });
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

}  // namespace zantiro::app
