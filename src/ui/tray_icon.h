#pragma once
// TrayIcon: the program's icon in the notification area. It carries the main
// window's icon and caption as its tip; a double-click brings the window back
// at its normal size; its context menu is the window's SystemMenu
// ("退出程序"). While a run goes on the tip reads "done/total, 失败 failed"
// and it returns to the caption when the run ends. Where the desktop has no
// notification area the icon stays hidden and the window's close box asks to
// quit instead (MainWindow).
// Errors: none. Threads: window thread only; the bridge's signals arrive there.

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

namespace zantiro::session {
struct JobResult;
}

namespace zantiro::ui {

class MainWindow;
class SessionBridge;

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  TrayIcon(MainWindow& window, SessionBridge& bridge, QObject* parent = nullptr);

  // Shows the icon when the desktop has a notification area.
  void show();
  // What the desktop's click on the icon does; public so it can be driven
  // without a notification area.
  void activate(QSystemTrayIcon::ActivationReason reason);

  QString tip() const { return icon_.toolTip(); }
  QMenu* context_menu() const { return icon_.contextMenu(); }
  QIcon icon() const { return icon_.icon(); }
  bool visible() const { return icon_.isVisible(); }

 private:
  void item_finished(int index, bool succeeded, int done, int total);
  void job_finished(const session::JobResult& result);

  MainWindow& window_;
  QSystemTrayIcon icon_;
  QString caption_;
  int done_ = 0;
  int failed_ = 0;
};

}  // namespace zantiro::ui
