/*
 * Ties the notification-area icon to the main window and to run progress from the bridge. A
 * double-click brings the window forward. Each finished item rewrites the tip with the largest
 * done count seen so far and a running failure count. The end of a run job resets both counts and
 * restores the caption.
 */
#include "ui/tray_icon.h"

#include <QMenu>

#include <algorithm>

#include "ui/main_window.h"
#include "ui/session_bridge.h"

namespace zantiro::ui {

TrayIcon::TrayIcon(MainWindow& window, SessionBridge& bridge, QObject* parent)
    : QObject(parent), window_(window), caption_(window.windowTitle()) {
  icon_.setIcon(window.windowIcon());
  icon_.setToolTip(caption_);
  icon_.setContextMenu(&window.system_menu());
  connect(&icon_, &QSystemTrayIcon::activated, this, &TrayIcon::activate);
  connect(&bridge, &SessionBridge::itemFinished, this, &TrayIcon::item_finished);
  connect(&bridge, &SessionBridge::jobFinished, this, &TrayIcon::job_finished);
}

void TrayIcon::show() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) icon_.show();
}

void TrayIcon::activate(QSystemTrayIcon::ActivationReason reason) {
  if (reason != QSystemTrayIcon::DoubleClick) return;
  window_.bring_to_front();
}

void TrayIcon::item_finished(int /*index*/, bool succeeded, int done, int total) {
  // Finished events of several workers may arrive in another order than
  // their counts; the tip never goes back.
  done_ = std::max(done_, done);
  // failed_ accumulates over the whole run and is reset only in job_finished. The total is taken
  // as sent with each event.
  if (!succeeded) ++failed_;
  icon_.setToolTip(QStringLiteral("%1/%2, 失败 %3").arg(done_).arg(total).arg(failed_));
}

void TrayIcon::job_finished(const session::JobResult& result) {
  // Jobs of other kinds leave the counts and the progress tip as they are.
  if (result.kind != session::JobKind::run) return;
  done_ = 0;
  failed_ = 0;
  icon_.setToolTip(caption_);
}

}  // namespace zantiro::ui
