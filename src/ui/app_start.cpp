/*
 * Runs start-up as a chain of window-thread steps. begin shows the splash and starts the session;
 * on failure it ends with status 1. Otherwise it starts the credential fetch, and a 25 ms timer
 * polls the future until the result is ready. credentials_loaded either reports the failure and
 * ends with status 0, or builds the main window and tray icon and waits settle_milliseconds.
 * show_window then drops the splash, shows the window, emits shown and queues the unfinished-run
 * offer. Messages and the tray check go through seams_, which the constructor fills with defaults.
 */
#include "ui/app_start.h"

#include <QMessageBox>
#include <QSystemTrayIcon>

#include <chrono>

#include "ui/main_window.h"
#include "ui/session_bridge.h"
#include "ui/splash_window.h"
#include "ui/tray_icon.h"

namespace zantiro::ui {

namespace {

// The future is checked with a zero wait on each tick, so the window thread never blocks and the
// splash keeps painting.
constexpr int kPollMilliseconds = 25;

QString from_utf8(const std::string& text) { return QString::fromUtf8(text); }

}  // namespace

AppStart::AppStart(session::Session& session, SessionBridge& bridge, Options options)
    : session_(session),
      bridge_(bridge),
      options_(std::move(options)),
      splash_(std::make_unique<SplashWindow>()) {
  seams_.show_message = [this](const QString& caption, const QString& text, const QString& detail) {
    // Over the splash, which may stay on top of windows that are not its own.
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, splash_.get());
    box.setInformativeText(detail);
    box.exec();
  };
  // Hidden, the window is reached again only through an icon that is there.
  seams_.tray_available = [this] {
    // tray_ stays null until credentials_loaded builds it, so before then this is false whatever
    // the desktop offers.
    return QSystemTrayIcon::isSystemTrayAvailable() && tray_ != nullptr && tray_->visible();
  };
  poll_.setInterval(kPollMilliseconds);
  connect(&poll_, &QTimer::timeout, this, &AppStart::poll_credentials);
}

AppStart::~AppStart() = default;

void AppStart::begin() {
  splash_->show();
  splash_->set_status(QStringLiteral("正在连接服务器--"));
  const session::StartupResult started = session_.start_up();
  if (!started.ok()) {
    // Dropped before the message, so the box opens with a null parent instead of over the splash.
    splash_.reset();
    message(QStringLiteral("Zantiro"), from_utf8(started.error), QString());
    emit ended(1);
    return;
  }
  splash_->set_status(QStringLiteral("正在加载预定信息--"));
  splash_->set_progress(65);
  credentials_ = session_.load_credentials_async();
  poll_.start();
  emit loadingCredentials();
}

void AppStart::poll_credentials() {
  // get() may be called only once on a future, so the timer is stopped before the result is taken.
  if (credentials_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  poll_.stop();
  credentials_loaded(credentials_.get());
}

void AppStart::credentials_loaded(const session::CredentialLoad& load) {
  if (!load.ok()) {
    const QString text = from_utf8(load.message);
    splash_->set_status(text);
    if (!load.unsupported_message.empty()) {
      message(QStringLiteral("提示"), from_utf8(load.unsupported_message), QString());
    }
    const QString reason = load.error.empty() ? QStringLiteral("文件中没有App信息")
                                              : from_utf8(load.error);
    // The detail line is the address, a full-width colon, then the reason; an empty error gives
    // the fixed reason above.
    const QString detail = from_utf8(load.address) + QStringLiteral("：") + reason;
    message(QStringLiteral("提示"), text, detail);
    // Reset only after both messages, so those boxes still open over the splash.
    splash_.reset();
    emit ended(0);
    return;
  }
  splash_->set_progress(85);
  window_ = std::make_unique<MainWindow>(session_, bridge_);
  // Reads the seam at each call, so a replaced seam takes effect later; an empty seam answers
  // false.
  window_->set_tray_check([this] { return seams_.tray_available && seams_.tray_available(); });
  window_->restore_geometry();
  if (!options_.shop_address.isEmpty()) window_->open_shop(options_.shop_address);
  tray_ = std::make_unique<TrayIcon>(*window_, bridge_);
  tray_->show();
  splash_->set_progress(100);
  QTimer::singleShot(options_.settle_milliseconds, this, &AppStart::show_window);
}

void AppStart::show_window() {
  splash_.reset();
  window_->show();
  up_ = true;
  emit shown();
  // After the window has painted: the question about an unfinished run
  // stands over it.
  QTimer::singleShot(0, window_.get(),
                     [window = window_.get()] { window->offer_unfinished_run(); });
}

void AppStart::bring_to_front() {
  // up_ is set only in show_window. Before that the splash is raised. After ended, with no splash
  // and no window, nothing happens.
  if (up_) {
    window_->bring_to_front();
  } else if (splash_) {
    splash_->raise();
  }
}

void AppStart::message(const QString& caption, const QString& text, const QString& detail) {
  // With an empty seam, messages are silently dropped.
  if (seams_.show_message) seams_.show_message(caption, text, detail);
}

}  // namespace zantiro::ui
