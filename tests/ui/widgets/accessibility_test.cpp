// What a screen reader finds in the windows: each control and window read
// through Qt's accessibility interface, with its name and its role.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QWidget>

#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "ui/command_bar.h"
#include "ui/exit_confirm_window.h"
#include "ui/failure_list_window.h"
#include "ui/main_window.h"
#include "ui/start_page.h"
#include "ui/summary_window.h"
#include "widget_session.h"

namespace zantiro::ui {
namespace {

// Builds the windows the cases look into, with the main window over a test session. Members are
// built in declaration order, so env_ exists before main_ takes its session and bridge.
class Windows {
 public:
  MainWindow& main() { return main_; }
  // The start page is reached through the main window's start page slot and cast, so this assumes
  // that slot holds a StartPage.
  StartPage& start() { return *static_cast<StartPage*>(main_.page(MainWindow::Page::start)); }
  SummaryWindow& summary() { return summary_; }
  FailureListWindow& failures() { return failures_; }

 private:
  testing::WidgetSession env_;
  MainWindow main_{env_.session(), env_.bridge()};
  SummaryWindow summary_;
  FailureListWindow failures_;
};

struct AccessCase {
  const char* name;
  std::function<QWidget*(Windows&)> find;
  QAccessible::Role role;
  const char* accessible_name;  // nullptr: any name but an empty one
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class ScreenReader : public ::testing::TestWithParam<AccessCase> {};

// Each case builds its own Windows, so no case sees state left by another.
TEST_P(ScreenReader, FindsTheNameAndRole) {
  const AccessCase& c = GetParam();
  Windows windows;
  QWidget* widget = c.find(windows);
  ASSERT_NE(widget, nullptr);
  // This is the interface a screen reader is handed. A null result means the widget exposes
  // nothing, and the test stops there.
  QAccessibleInterface* read = QAccessible::queryAccessibleInterface(widget);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->role(), c.role);
  const QString name = read->text(QAccessible::Name);
  // A null expected name only demands a name that is not blank after trimming whitespace.
  if (c.accessible_name == nullptr) {
    EXPECT_FALSE(name.trimmed().isEmpty());
  } else {
    EXPECT_EQ(name, QString::fromUtf8(c.accessible_name));
  }
}

// Finds a child by type and object name. It returns null when nothing matches, and the test's
// ASSERT_NE then fails the case.
template <class W>
QWidget* named(QWidget& parent, const char* object_name) {
  return parent.findChild<W*>(QString::fromUtf8(object_name));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ScreenReader,
    ::testing::Values(
        AccessCase{"SummaryIsADialog", [](Windows& w) { return &w.summary(); },
                   QAccessible::Dialog, "复制完成！"},
        AccessCase{"FailureListIsADialog", [](Windows& w) { return &w.failures(); },
                   QAccessible::Dialog, "下载失败的宝贝"},
        AccessCase{"ExitWindowIsADialog",
                   [](Windows& w) { return &w.main().exit_confirm_window(); }, QAccessible::Dialog,
                   "退出程序？"},
        AccessCase{"ExitIconIsANamedPicture",
                   [](Windows& w) {
                     // The exit window's icon is a QLabel found by its object name, and its role
                     // must be Graphic rather than a text label.
                     return named<QLabel>(w.main().exit_confirm_window(), "退出图标");
                   },
                   QAccessible::Graphic, "退出提示图标"},
        AccessCase{"ProgressBar",
                   [](Windows& w) -> QWidget* {
                     // The progress bar is taken as the first QProgressBar under the status bar,
                     // without an object name.
                     return w.main().statusBar()->findChild<QProgressBar*>();
                   },
                   QAccessible::ProgressBar, "采集进度"},
        AccessCase{"OperationLog",
                   [](Windows& w) { return named<QPlainTextEdit>(w.main(), "编辑框2"); },
                   QAccessible::EditableText, "操作记录"},
        AccessCase{"StartPageIntroduction",
                   [](Windows& w) { return named<QPlainTextEdit>(w.start(), "编辑框7"); },
                   QAccessible::EditableText, "软件介绍"},
        // Read-only rich text reads as text, not as a box to type in.
        AccessCase{"StartPageNews", [](Windows& w) { return &w.start().news_view(); },
                   QAccessible::StaticText, "新闻"},
        AccessCase{"StartPageHelpButton", [](Windows& w) { return &w.start().help_button(); },
                   QAccessible::Button, "使用说明"},
        AccessCase{"CommandButton",
                   [](Windows& w) { return w.main().command_bar().button(4); },
                   QAccessible::Button, "店铺采集"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::ui
