/*
 * Builds the main window and routes commands. The constructor stacks the command bar, a rule, the
 * mode banner and the page stack in one column, then adds one page for each Page value. It wires
 * the status bar, the system menu and three shortcuts, and sizes the window in lines of text.
 * Commands from the bar and the shortcuts go through command(), which asks before exiting and
 * otherwise sets the banner, lets the collect page pick a mode and switches the stack. The collect
 * page is reached only through std::function members that bind_collect_page fills; callers test
 * each one before use.
 */
#include "ui/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QKeySequence>
#include <QSettings>
#include <QStatusBar>
#include <QSystemTrayIcon>

#include <optional>
#include <type_traits>

#include "ui/collect_page.h"
#include "ui/help_page.h"
#include "ui/logic/collect_mode_presenter.h"
#include "ui/picture.h"
#include "ui/settings_page.h"
#include "ui/start_page.h"

namespace zantiro::ui {

namespace {

// These are command-bar numbers: 7 asks to exit, 6 shows help, and 4 is the collect mode that
// open_shop selects.
constexpr int kExitCommand = 7;
constexpr int kHelpCommand = 6;
constexpr int kShopCommand = 4;

// Beside the settings, in the file the collect page keeps its columns in.
constexpr const char* kWindowSettingsFile = "window.ini";
// This is the key for the bytes from QWidget::saveGeometry.
constexpr const char* kGeometryKey = "main_window/geometry";

QString window_settings_file(const session::Session& session) {
  const std::filesystem::path& folder = session.folders().config_dir;
  // Without a config folder the result is empty, and both save_geometry and restore_geometry then
  // do nothing.
  if (folder.empty()) return {};
  return QString::fromStdString((folder / kWindowSettingsFile).string());
}

// The page and the banner line of commands 1 to 6; the collect commands take
// their line from the mode they choose.
struct CommandTarget {
  MainWindow::Page page;
  const char* banner;
};

// Commands 2 to 4 share the collect page and differ only in the banner of the mode their button
// picks. command() handles 7 before calling this, so here 7 maps to nothing, like any unknown n.
std::optional<CommandTarget> target_of(int n) {
  switch (n) {
    case 1:
      return CommandTarget{MainWindow::Page::start, ""};
    case 2:
    case 3:
    case 4:
      return CommandTarget{MainWindow::Page::collect,
                           mode_banner(CollectModePresenter::mode_of_button(n)).data()};
    case 5:
      return CommandTarget{MainWindow::Page::settings, "可以对采集的一些信息进行设置"};
    case 6:
      return CommandTarget{MainWindow::Page::help, ""};
    default:
      return std::nullopt;
  }
}

}  // namespace

MainWindow::MainWindow(session::Session& session, SessionBridge& bridge, QWidget* parent)
    : QMainWindow(parent),
      session_(session),
      bridge_(bridge),
      layout_(&central_),
      exit_window_(this),
      system_menu_(QStringLiteral("系统菜单"), this),
      quit_key_(this),
      help_key_(this),
      address_key_(this),
      tray_available_([] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {
  setWindowTitle(QStringLiteral("Zantiro V3.10"));
  setWindowIcon(picture_icon(QStringLiteral(":/icons/zantiro.svg")));

  layout_.setContentsMargins(0, 0, 0, 0);
  layout_.setSpacing(0);
  layout_.addWidget(&command_bar_);
  line_.setObjectName(QStringLiteral("画板3"));
  line_.setFrameShape(QFrame::HLine);
  line_.setFrameShadow(QFrame::Sunken);
  layout_.addWidget(&line_);
  layout_.addWidget(&banner_);
  stack_.setObjectName(QStringLiteral("高级选择夹1"));
  // A stretch of 1 gives all spare height to the stack; the bar, rule and banner keep their
  // natural height.
  layout_.addWidget(&stack_, 1);
  setCentralWidget(&central_);

  // One line a page, in the stack's order. A page's owner puts its class in
  // place of the placeholder.
  add_page<StartPage>(Page::start, "开始");
  // The collect page is bound as soon as it exists, so the hooks below are set before any command
  // can run.
  bind_collect_page(add_page<CollectPage>(Page::collect, "采集"));
  add_page<SettingsPage>(Page::settings, "配置");
  add_page<HelpPage>(Page::help, "帮助");
  stack_.setCurrentIndex(static_cast<int>(Page::start));

  statusBar()->setObjectName(QStringLiteral("状态条1"));
  version_label_.setText(QStringLiteral("版本号：V" ZANTIRO_VERSION));
  // The label is made wide enough for its text plus one line height of room.
  version_label_.setMinimumWidth(
      version_label_.fontMetrics().horizontalAdvance(version_label_.text()) +
      version_label_.fontMetrics().height());
  statusBar()->addWidget(&version_label_);
  progress_.setTextVisible(false);
  progress_.setAccessibleName(QStringLiteral("采集进度"));
  progress_.setMaximumWidth(fontMetrics().height() * 10);
  statusBar()->addPermanentWidget(&progress_);
  statusBar()->addPermanentWidget(&progress_label_);
  // This starts with the idle look: range 0 to 1, value 0, text "0 / 0".
  show_progress(0, 0);

  system_menu_.addAction(QStringLiteral("退出程序"), &exit_window_, &ExitConfirmWindow::ask);
  // The exit window decides the status and then calls end_program with it.
  exit_window_.set_quit_action([this](int status) { end_program(status); });

  connect(&command_bar_, &CommandBar::commandTriggered, this, &MainWindow::command);

  // Ctrl+Q where the platform has no quit key of its own.
  const QKeySequence quit(QKeySequence::Quit);
  quit_key_.setKey(quit.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Q) : quit);
  connect(&quit_key_, &QShortcut::activated, this, [this] { command(kExitCommand); });
  help_key_.setKey(QKeySequence(Qt::Key_F1));
  connect(&help_key_, &QShortcut::activated, this, [this] { command(kHelpCommand); });
  address_key_.setKey(QKeySequence(Qt::CTRL | Qt::Key_L));
  connect(&address_key_, &QShortcut::activated, this, [this] {
    // Ctrl+L does nothing when the collect page class offered no focus_address to bind.
    if (!focus_address_) return;
    show_page(Page::collect);
    focus_address_();
  });

  // Designed at 703 x 618; in lines of text so other fonts and scales fit.
  const int line = fontMetrics().height();
  resize(line * 50, line * 44);
}

MainWindow::~MainWindow() = default;

template <class P>
P* MainWindow::add_page(Page which, const char* caption) {
  std::unique_ptr<P> page;
  // A page class that can take the session and bridge is built with them; any other page class
  // gets only the stack as its parent.
  if constexpr (std::is_constructible_v<P, session::Session&, SessionBridge&, QWidget*>) {
    page = std::make_unique<P>(session_, bridge_, &stack_);
  } else {
    page = std::make_unique<P>(&stack_);
  }
  P* shown = page.get();
  shown->setWindowTitle(QString::fromUtf8(caption));
  // Adding pages in enum order keeps each stack index equal to its Page value, which show_page and
  // current_page rely on.
  stack_.insertWidget(static_cast<int>(which), shown);
  // pages_ is destroyed before stack_ because members are destroyed in reverse order, so each
  // unique_ptr deletes its page while the Qt parent still exists.
  pages_[static_cast<std::size_t>(which)] = std::move(page);
  return shown;
}

template <class P>
void MainWindow::bind_collect_page(P* page) {
  // select_mode and focus_address are bound only as a pair. A class with just one of them leaves
  // both hooks empty.
  if constexpr (requires(P & p) {
                  p.select_mode(2);
                  p.focus_address();
                }) {
    select_mode_ = [page](int button) { page->select_mode(button); };
    focus_address_ = [page] { page->focus_address(); };
  }
  if constexpr (requires(P & p) { p.set_address(QString()); }) {
    set_address_ = [page](const QString& address) { page->set_address(address); };
  }
  if constexpr (requires(P & p) { p.offer_unfinished_run(); }) {
    offer_unfinished_run_ = [page] { return page->offer_unfinished_run(); };
  }
  // Unlike the hooks, this connection is unconditional: the page class must declare runProgress
  // for this to compile.
  connect(page, &P::runProgress, this, &MainWindow::show_progress);
}

void MainWindow::open_shop(const QString& address) {
  // command(4) switches the collect page to shop mode first, so set_address_ fills the address box
  // of that mode.
  command(kShopCommand);
  if (set_address_) set_address_(address);
}

void MainWindow::bring_to_front() {
  // showNormal brings the window back from minimised, maximised or hidden before it is raised.
  showNormal();
  raise();
  activateWindow();
}

void MainWindow::offer_unfinished_run() {
  // The question is asked only when the hook is bound, and the page changes only when the hook
  // returns true.
  if (offer_unfinished_run_ && offer_unfinished_run_()) show_page(Page::collect);
}

void MainWindow::save_geometry() {
  const QString file = window_settings_file(session_);
  if (file.isEmpty()) return;
  QSettings settings(file, QSettings::IniFormat);
  settings.setValue(QString::fromLatin1(kGeometryKey), saveGeometry());
}

bool MainWindow::restore_geometry() {
  const QString file = window_settings_file(session_);
  if (file.isEmpty()) return false;
  const QSettings settings(file, QSettings::IniFormat);
  const QByteArray geometry = settings.value(QString::fromLatin1(kGeometryKey)).toByteArray();
  // restoreGeometry runs only for a stored, non-empty value. A false result leaves the size set in
  // the constructor.
  return !geometry.isEmpty() && restoreGeometry(geometry);
}

void MainWindow::end_program(int status) {
  // Only asks the jobs to stop: their threads are joined when the session
  // goes, after the event loop, so the window never waits for a worker.
  session_.run().stop();
  session_.crawl().stop();
  save_geometry();
  // The status passed in becomes the event loop's exit code. Geometry is saved before this, while
  // the window still exists.
  QCoreApplication::exit(status);
}

void MainWindow::command(int n) {
  if (n == kExitCommand) {
    exit_window_.ask();
    return;
  }
  const auto target = target_of(n);
  if (!target) return;
  // The banner is set before the mode and the page. For commands 2 to 4, select_mode_ receives the
  // command number as its button.
  banner_.show_command(n, QString::fromUtf8(target->banner));
  if (target->page == Page::collect && select_mode_) select_mode_(n);
  show_page(target->page);
}

void MainWindow::show_page(Page which) { stack_.setCurrentIndex(static_cast<int>(which)); }

QWidget* MainWindow::page(Page which) const {
  return pages_[static_cast<std::size_t>(which)].get();
}

MainWindow::Page MainWindow::current_page() const {
  // This relies on the stack index matching the Page value, as add_page arranges.
  return static_cast<Page>(stack_.currentIndex());
}

void MainWindow::show_progress(int done, int total) {
  // QProgressBar shows a busy indicator when its range is 0 to 0. A zero total therefore becomes 0
  // to 1 at value 0.
  progress_.setRange(0, total > 0 ? total : 1);
  progress_.setValue(total > 0 ? done : 0);
  progress_label_.setText(QStringLiteral("%1 / %2").arg(done).arg(total));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Hidden, the program lives on in the tray; without a tray nothing could
  // show the window again, so the close box asks to quit instead.
  event->ignore();
  // The answer comes from set_tray_check's function, which by default asks QSystemTrayIcon each
  // time the window is closed.
  if (tray_available_()) {
    hide();
  } else {
    exit_window_.ask();
  }
}

}  // namespace zantiro::ui
