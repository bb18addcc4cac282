#pragma once
// AppStart: the program's start-up, from the splash to the main window. In
// order: the splash with "正在连接服务器--" while the session reads its
// endpoints and settings; "正在加载预定信息--" at 65 while the credentials are
// fetched on a thread of the session (the splash keeps painting); an empty
// pool ends the start with "预定信息 加载失败，请重新启动--" and status 0; then
// 85, the main window (command bar, pages, the session's save path and
// settings), the tray icon, 100, a short pause, and the window shown with its
// kept geometry, then the offer to go on with an unfinished last run
// (MainWindow::offer_unfinished_run). The outcome is a signal, so nothing here ends the program by
// itself and tests can run it in one process.
// Errors: a start-up error of the session (endpoints or settings file) ends
// with status 1 and a message naming the file; no credentials end with 0.
// Messages go through Seams. Threads: window thread only. The destructor
// waits for a credential fetch still under way (bounded by its time-outs).

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <future>
#include <memory>

#include "session/session.h"

namespace zantiro::ui {

class MainWindow;
class SessionBridge;
class SplashWindow;
class TrayIcon;

class AppStart : public QObject {
  Q_OBJECT

 public:
  struct Seams {
    // A message box with an OK button; `detail` is the line under the text.
    std::function<void(const QString& caption, const QString& text, const QString& detail)>
        show_message;
    // Whether a tray icon can bring the hidden window back (the close box
    // hides it then, else asks to quit); by default: the desktop has a
    // notification area and the icon is in it.
    std::function<bool()> tray_available;
  };

  struct Options {
    QString shop_address;           // --shop: the collect page in shop mode with this address
    int settle_milliseconds = 300;  // the full bar stays this long before the window comes
  };

  AppStart(session::Session& session, SessionBridge& bridge, Options options);
  ~AppStart() override;

  Seams& seams() { return seams_; }
  // Runs the sequence; call once, with the event loop running or about to.
  void begin();
  // Another start asked for the window: it comes to the front once it is up.
  void bring_to_front();

  // The splash while it stands, then null.
  SplashWindow* splash() const { return splash_.get(); }
  // The main window once built, else null.
  MainWindow* window() const { return window_.get(); }
  TrayIcon* tray() const { return tray_.get(); }

 signals:
  // The splash says "正在加载预定信息--" and the fetch is under way.
  void loadingCredentials();
  // The main window is shown.
  void shown();
  // The start ended without a window: the program ends with `status`.
  void ended(int status);

 private:
  void poll_credentials();
  void credentials_loaded(const session::CredentialLoad& load);
  void show_window();
  void message(const QString& caption, const QString& text, const QString& detail);

  session::Session& session_;
  SessionBridge& bridge_;
  Options options_;
  Seams seams_;
  std::unique_ptr<SplashWindow> splash_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<TrayIcon> tray_;
  std::future<session::CredentialLoad> credentials_;
  QTimer poll_;
  bool up_ = false;
};

}  // namespace zantiro::ui
