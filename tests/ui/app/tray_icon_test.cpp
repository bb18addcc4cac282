// The tray icon: what a double-click and the menu do, and the tip that
// follows a run and goes back to the caption after it.

#include "ui/tray_icon.h"

#include <QMenu>
#include <QTest>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/timing.h"
#include "ui/main_window.h"
#include "ui/widgets/widget_session.h"

namespace zantiro::ui {
namespace {

using namespace std::chrono_literals;

// Members are built in declaration order: env_ first, then window_ over its session and bridge,
// then tray_ over window_. The quit action is replaced with one that only records the status in
// quits_, so a test can check that no quit was asked for.
class TrayIconTest : public ::testing::Test {
 protected:
  TrayIconTest() : window_(env_.session(), env_.bridge()), tray_(window_, env_.bridge()) {
    window_.exit_confirm_window().set_quit_action([this](int status) { quits_.push_back(status); });
  }

  // The bridge posts to the window thread; the tip changes once it is there.
  bool tip_becomes(const QString& tip) {
    // QTest::qWaitFor keeps processing events while it polls, which lets the bridge's posted
    // updates reach the window thread. The limit is 10 s scaled for slow machines, in
    // milliseconds.
    return QTest::qWaitFor([&] { return tray_.tip() == tip; },
                           static_cast<int>(testing::scaled(10s).count()));
  }

  // Reordering these three would hand window_ or tray_ a member that is not yet constructed.
  testing::WidgetSession env_;
  MainWindow window_;
  TrayIcon tray_;
  std::vector<int> quits_;
};

TEST_F(TrayIconTest, CarriesTheWindowsIconCaptionAndSystemMenu) {
  EXPECT_EQ(tray_.tip(), "Zantiro V3.10");
  EXPECT_FALSE(tray_.icon().isNull());
  // Pointer equality: the tray uses the window's own system menu object.
  EXPECT_EQ(tray_.context_menu(), &window_.system_menu());
}

TEST_F(TrayIconTest, MenuEntryOpensTheExitWindowAndCancelLeavesAllAsItWas) {
  // The window is hidden first, so the test also shows that cancelling does not bring it back.
  window_.hide();
  const auto actions = tray_.context_menu()->actions();
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions.front()->text(), "退出程序");
  actions.front()->trigger();
  EXPECT_TRUE(window_.exit_confirm_window().isVisible());
  QTest::mouseClick(&window_.exit_confirm_window().cancel_button(), Qt::LeftButton);
  EXPECT_FALSE(window_.exit_confirm_window().isVisible());
  EXPECT_FALSE(window_.isVisible());
  EXPECT_TRUE(quits_.empty());
  EXPECT_EQ(tray_.tip(), "Zantiro V3.10");
}

// One activation reason and whether it must show the window.
struct ClickCase {
  const char* name;
  QSystemTrayIcon::ActivationReason reason;
  bool shows;
};

// put moves a fresh window into the starting state named by name.
struct WindowState {
  const char* name;
  void (*put)(MainWindow&);
};

// Combine crosses four clicks with three window states, giving twelve cases.
class TrayClicks : public TrayIconTest,
                   public ::testing::WithParamInterface<std::tuple<ClickCase, WindowState>> {};

TEST_P(TrayClicks, OnlyADoubleClickBringsTheWindowBackAtItsNormalSize) {
  const auto& [click, state] = GetParam();
  state.put(window_);
  // Kept so the clicks that must not show the window can be checked to leave its visibility as it
  // was.
  const bool was_visible = window_.isVisible();
  tray_.activate(click.reason);
  if (click.shows) {
    EXPECT_TRUE(window_.isVisible());
    // Normal size means neither minimised nor maximised, whatever state put left.
    EXPECT_FALSE(window_.isMinimized());
    EXPECT_FALSE(window_.isMaximized());
  } else {
    EXPECT_EQ(window_.isVisible(), was_visible);
  }
}

INSTANTIATE_TEST_SUITE_P(Clicks, TrayClicks,
                         ::testing::Combine(::testing::Values(
                                                ClickCase{"DoubleClick",
                                                          QSystemTrayIcon::DoubleClick, true},
                                                ClickCase{"SingleClick", QSystemTrayIcon::Trigger,
                                                          false},
                                                ClickCase{"RightClick", QSystemTrayIcon::Context,
                                                          false},
                                                ClickCase{"MiddleClick",
                                                          QSystemTrayIcon::MiddleClick, false}),
                                            ::testing::Values(WindowState{"Hidden",
                                                                          [](MainWindow& w) {
                                                                            w.hide();
                                                                          }},
                                                              WindowState{"Minimised",
                                                                          [](MainWindow& w) {
                                                                            w.showMinimized();
                                                                          }},
                                                              WindowState{"Maximised",
                                                                          [](MainWindow& w) {
                                                                            // Maximised and then hidden, so a double-click must
                                                                            // restore the hidden window to normal size rather
                                                                            // than maximised.
                                                                            w.showMaximized();
                                                                            w.hide();
                                                                          }})),
                         [](const auto& info) {
                           // Names such as "DoubleClickWhenHidden".
                           return std::string(std::get<0>(info.param).name) + "When" +
                                  std::get<1>(info.param).name;
                         });

TEST_F(TrayIconTest, TipFollowsTheRunAndGoesBackToTheCaption) {
  SessionBridge& bridge = env_.bridge();
  // The tip is built from the third and fourth arguments and a running count of false results. For
  // example, (2, true, 1, 5) gives "1/5, 失败 0", and then (1, false, 2, 5) gives "2/5, 失败 1".
  bridge.item_finished(2, true, 1, 5);
  ASSERT_TRUE(tip_becomes("1/5, 失败 0"));
  bridge.item_finished(1, false, 2, 5);
  ASSERT_TRUE(tip_becomes("2/5, 失败 1"));
  // Workers may report out of order; the count never goes back.
  bridge.item_finished(4, false, 4, 5);
  // This report has 3 done, after 4 was already reported, yet the tip stays at 4/5. Both false
  // results count, so failures are 2.
  bridge.item_finished(3, true, 3, 5);
  ASSERT_TRUE(tip_becomes("4/5, 失败 2"));

  // A crawl that ends during the run is not the end of the run.
  session::JobResult crawl;
  crawl.kind = session::JobKind::crawl;
  bridge.job_finished(crawl);
  bridge.item_finished(5, true, 5, 5);
  ASSERT_TRUE(tip_becomes("5/5, 失败 2"));

  session::JobResult run;
  run.kind = session::JobKind::run;
  // Only a finished job of kind run puts the caption back.
  bridge.job_finished(run);
  ASSERT_TRUE(tip_becomes("Zantiro V3.10"));

  // The next run counts its own failures.
  bridge.item_finished(1, false, 1, 3);
  // One failure here, not three: the count starts over with the new run.
  EXPECT_TRUE(tip_becomes("1/3, 失败 1"));
}

}  // namespace
}  // namespace zantiro::ui
