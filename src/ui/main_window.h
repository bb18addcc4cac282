#pragma once
// MainWindow: "Zantiro V3.10". The command bar, the mode banner, a stack of
// the four pages (start, collect, settings, help; no visible tabs) and the
// status bar with the version panel and the run's progress. It maps the
// seven commands to banner texts and pages, owns the ExitConfirmWindow and
// the SystemMenu, and hides instead of closing while a system tray can bring
// it back. "确 定" in the exit window stops the session's jobs (a run then
// writes no file), keeps the window's geometry in window.ini beside the
// settings and ends the event loop with status 0.
// Errors: none of its own; pages report theirs; a geometry that cannot be
// kept is not worth a message. Threads: window thread only.

#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

#include "session/session.h"
#include "ui/command_bar.h"
#include "ui/exit_confirm_window.h"
#include "ui/mode_banner.h"
#include "ui/session_bridge.h"

namespace zantiro::ui {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The pages in the order of the stack.
  enum class Page { start = 0, collect = 1, settings = 2, help = 3 };

  MainWindow(session::Session& session, SessionBridge& bridge, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Command n of the command bar (1 to 7); any other n does nothing.
  void command(int n);

  QWidget* page(Page which) const;
  Page current_page() const;
  CommandBar& command_bar() { return command_bar_; }
  ModeBanner& mode_banner() { return banner_; }
  ExitConfirmWindow& exit_confirm_window() { return exit_window_; }
  // "系统菜单" with "退出程序"; the tray icon shows it.
  QMenu& system_menu() { return system_menu_; }

  // The status bar's run progress; 0 of 0 is the idle look.
  void show_progress(int done, int total);
  QString progress_text() const { return progress_label_.text(); }

  // Shop mode on the collect page with `address` in its address box; nothing
  // starts.
  void open_shop(const QString& address);
  // Shown at its normal size, in front.
  void bring_to_front();
  // At start-up: offers to go on with the last run if it never wrote its
  // package (the collect page's question); a resumed run shows that page.
  void offer_unfinished_run();

  // Geometry and maximised state, kept in window.ini in the config folder.
  void save_geometry();
  bool restore_geometry();
  // What "确 定" does: stop both jobs, keep the geometry, end with `status`.
  void end_program(int status);

  // Whether a system tray can bring a hidden window back; by default asks the
  // desktop. Tests put a fixed answer here.
  void set_tray_check(std::function<bool()> tray_available) {
    tray_available_ = std::move(tray_available);
  }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  template <class P>
  P* add_page(Page which, const char* caption);
  template <class P>
  void bind_collect_page(P* page);
  void show_page(Page which);

  session::Session& session_;
  SessionBridge& bridge_;

  // Parents are declared before the widgets they hold: members go in reverse.
  QWidget central_;
  QVBoxLayout layout_;
  CommandBar command_bar_;
  QFrame line_;
  ModeBanner banner_;
  QStackedWidget stack_;
  std::array<std::unique_ptr<QWidget>, 4> pages_;

  QLabel version_label_;
  QProgressBar progress_;
  QLabel progress_label_;

  ExitConfirmWindow exit_window_;
  QMenu system_menu_;
  QShortcut quit_key_;
  QShortcut help_key_;
  QShortcut address_key_;

  std::function<void(int)> select_mode_;
  std::function<void()> focus_address_;
  std::function<void(const QString&)> set_address_;
  std::function<bool()> offer_unfinished_run_;
  std::function<bool()> tray_available_;
};

}  // namespace zantiro::ui
