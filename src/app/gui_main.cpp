// The window program: the application, the bridge, the session, the window.
// The bridge is made before the session and goes after it, so no job thread
// reports to a bridge that is gone.
#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "app/screenshot.h"
#include "session/folders.h"
#include "session/session.h"
#include "ui/main_window.h"
#include "ui/session_bridge.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("zantiro"));
  QApplication::setApplicationVersion(QStringLiteral(ZANTIRO_VERSION));
  // Hidden in the tray, the window is not the last one standing: only the
  // exit window's confirmation ends the program.
  QApplication::setQuitOnLastWindowClosed(false);

  zantiro::ui::SessionBridge bridge;
  zantiro::session::SessionOptions options;
  options.environment = zantiro::session::current_environment();
  zantiro::session::Session session(std::move(options), &bridge);

  const zantiro::session::StartupResult started = session.start_up();
  if (!started.ok()) {
    QMessageBox::critical(nullptr, QStringLiteral("Zantiro"),
                          QString::fromStdString(started.error));
    return 1;
  }

  zantiro::ui::MainWindow window(session, bridge);
  window.show();
  zantiro::app::schedule_screenshot(window);
  return QApplication::exec();
}
