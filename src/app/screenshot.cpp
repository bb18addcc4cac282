#include "app/screenshot.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QtGlobal>

#include <cstdio>

namespace zantiro::app {

namespace {

// Long enough for the first paint and for a news fetch that fails at once.
constexpr int kSettleMilliseconds = 2000;

}  // namespace

bool schedule_screenshot(ui::MainWindow& window) {
  const QString path = qEnvironmentVariable("ZANTIRO_SCREENSHOT");
  if (path.isEmpty()) return false;
  window.command(qEnvironmentVariableIntValue("ZANTIRO_SCREENSHOT_COMMAND"));
  QTimer::singleShot(kSettleMilliseconds, &window, [&window, path] {
    // What the display server shows, not a re-rendering of the widgets.
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    const bool saved = !shot.isNull() && shot.save(path, "PNG");
    if (!saved)
      std::fprintf(stderr, "zantiro: could not save the screenshot %s\n", qPrintable(path));
    QApplication::exit(saved ? 0 : 1);
  });
  return true;
}

}  // namespace zantiro::app
