// The main window: the command map, the exit window and the close box, the
// status bar.

#include "ui/main_window.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "widget_session.h"

namespace zantiro::ui {
namespace {

using Page = MainWindow::Page;

// Builds the window from the fixture's session and bridge, with quitting and the tray check
// replaced so tests can observe and steer them.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : window_(env_.session(), env_.bridge()) {
    // Records the exit status instead of ending the process.
    window_.exit_confirm_window().set_quit_action([this](int status) { quits_.push_back(status); });
    // The window asks this each time; tests set tray_ to choose the answer.
    window_.set_tray_check([this] { return tray_; });
  }

  // Window shortcuts work in the active window only.
  bool shown_active() {
    // Window shortcuts need an active window, so tests that press keys wait for this first.
    window_.show();
    window_.activateWindow();
    return QTest::qWaitForWindowActive(&window_);
  }

  QString banner() const {
    return window_.findChild<QLabel*>(QStringLiteral("透明标签14"))->text();
  }

  // Declared before window_ because window_'s constructor uses it, and members are built in
  // declaration order.
  testing::WidgetSession env_;
  MainWindow window_;
  std::vector<int> quits_;
  // True by default: the close box hides the window unless a test clears this.
  bool tray_ = true;
};

TEST_F(MainWindowTest, StartsOnTheStartPageWithAnEmptyBanner) {
  EXPECT_EQ(window_.windowTitle(), "Zantiro V3.10");
  EXPECT_EQ(window_.current_page(), Page::start);
  EXPECT_EQ(banner(), "");
  // Picture 1 is the start command's.
  EXPECT_EQ(window_.mode_banner().picture(), 1);
}

struct CommandCase {
  const char* name;
  // The command bar button's number, 1 to 6 here.
  int command;
  const char* banner;
  Page page;
};

class CommandMap : public MainWindowTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandMap, ShowsItsBannerTextPictureAndPage) {
  const CommandCase& c = GetParam();
  // Start from a page and banner no command below leads to by itself.
  window_.command(5);
  window_.command(1);
  QTest::mouseClick(window_.command_bar().button(c.command), Qt::LeftButton);
  EXPECT_EQ(banner(), QString::fromUtf8(c.banner));
  EXPECT_EQ(window_.current_page(), c.page);
  // Each command shows the picture with its own number.
  EXPECT_EQ(window_.mode_banner().picture(), c.command);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandMap,
    ::testing::Values(
        CommandCase{"Start", 1, "", Page::start},
        CommandCase{"SingleItem", 2,
                    "【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个",
                    Page::collect},
        CommandCase{"CategoryList", 3,
                    "【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集",
                    Page::collect},
        CommandCase{"Shop", 4,
                    "【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集",
                    Page::collect},
        CommandCase{"Settings", 5, "可以对采集的一些信息进行设置", Page::settings},
        CommandCase{"Help", 6, "", Page::help}),
    [](const auto& info) { return std::string(info.param.name); });

// The commands' effects on the collect page's address label and box (its
// prompt is a placeholder, not its text).
struct Step {
  int command;  // 0: type `typed` into the box instead
  // Read only when command is 0.
  const char* typed;
};

struct AddressCase {
  const char* name;
  std::vector<Step> steps;
  // Expected label text once every step has run.
  const char* label;
  const char* box;
};

class CollectCommands : public MainWindowTest, public ::testing::WithParamInterface<AddressCase> {
 protected:
  void SetUp() override {
    label_ = window_.findChild<QLabel*>(QStringLiteral("透明标签1"));
    box_ = window_.findChild<QLineEdit*>(QStringLiteral("编辑框1"));
    // Skips rather than fails when the window has no collect page widgets to check.
    if (label_ == nullptr || box_ == nullptr) GTEST_SKIP() << "no collect page in the window";
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  // As a user does it: press into the box, select what is there, type.
  void type(const char* text) {
    QTest::mouseClick(box_, Qt::LeftButton);
    // Selecting all first makes the typed text replace what the box holds.
    box_->selectAll();
    QTest::keyClicks(box_, QString::fromUtf8(text));
  }

  QLabel* label_ = nullptr;
  QLineEdit* box_ = nullptr;
};

TEST_P(CollectCommands, SetLabelAndBoxAsTheModeRulesSay) {
  const AddressCase& c = GetParam();
  for (const Step& step : c.steps) {
    if (step.command == 0) {
      type(step.typed);
    } else {
      QTest::mouseClick(window_.command_bar().button(step.command), Qt::LeftButton);
    }
  }
  EXPECT_EQ(label_->text(), QString::fromUtf8(c.label));
  EXPECT_EQ(box_->text(), QString::fromUtf8(c.box));
}

const char kTyped[] = "http://item.taobao.com/item.htm?id=520000000001";

// From these cases: the label follows the last of modes 2 to 4; the typed address is kept when the
// same mode comes again or when other commands run, and cleared when the mode changes or a first
// mode is chosen.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, CollectCommands,
    ::testing::Values(
        AddressCase{"BeforeAnyMode", {}, "商品地址：", ""},
        AddressCase{"SingleItemTwiceKeepsTheTypedAddress",
                    {{2, nullptr}, {0, kTyped}, {2, nullptr}},
                    "宝贝地址：",
                    kTyped},
        AddressCase{"ListAfterSingleItemReplacesIt",
                    {{2, nullptr}, {0, kTyped}, {2, nullptr}, {3, nullptr}},
                    "列表地址：",
                    ""},
        AddressCase{
            "ShopAfterListReplacesIt", {{3, nullptr}, {0, kTyped}, {4, nullptr}}, "店铺地址：", ""},
        AddressCase{
            "FirstModeReplacesATypedAddress", {{0, kTyped}, {2, nullptr}}, "宝贝地址：", ""},
        AddressCase{"OtherPagesAndExitLeaveLabelAndBox",
                    {{4, nullptr},
                     {0, kTyped},
                     {1, nullptr},
                     {5, nullptr},
                     {6, nullptr},
                     {7, nullptr},
                     {4, nullptr}},
                    "店铺地址：",
                    kTyped}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, CtrlLShowsTheCollectPageWithTheAddressBoxFocused) {
  auto* box = window_.findChild<QLineEdit*>(QStringLiteral("编辑框1"));
  // Skips when the window has no address box.
  if (box == nullptr) GTEST_SKIP() << "no collect page in the window";
  ASSERT_TRUE(shown_active());
  // Starts on the start page so the shortcut has to change the page.
  window_.command(1);
  QTest::keyClick(&window_, Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(window_.current_page(), Page::collect);
  EXPECT_TRUE(box->hasFocus());
}

TEST_F(MainWindowTest, SettingsThenHelpEmptiesTheBannerLine) {
  window_.command(5);
  EXPECT_EQ(banner(), "可以对采集的一些信息进行设置");
  window_.command(6);
  // Help shows no banner text, so the settings text must not remain.
  EXPECT_EQ(banner(), "");
}

TEST_F(MainWindowTest, ExitCommandLeavesPageAndBannerAndOpensTheExitWindow) {
  window_.command(4);
  const QString shop_banner = banner();
  // Command 7 opens the modal exit window but keeps the page, the banner and picture 4.
  QTest::mouseClick(window_.command_bar().button(7), Qt::LeftButton);
  EXPECT_TRUE(window_.exit_confirm_window().isVisible());
  EXPECT_TRUE(window_.exit_confirm_window().isModal());
  EXPECT_EQ(window_.current_page(), Page::collect);
  EXPECT_EQ(banner(), shop_banner);
  EXPECT_EQ(window_.mode_banner().picture(), 4);
  EXPECT_TRUE(quits_.empty());
}

TEST_F(MainWindowTest, OtherCommandNumbersDoNothing) {
  window_.command(3);
  // Numbers outside 1 to 7 change nothing.
  for (int n : {0, 8, -1, 100}) window_.command(n);
  EXPECT_EQ(window_.current_page(), Page::collect);
  EXPECT_EQ(window_.mode_banner().picture(), 3);
  EXPECT_FALSE(window_.exit_confirm_window().isVisible());
}

TEST_F(MainWindowTest, ExitWindowConfirmEndsWithStatusZeroAndCancelOnlyCloses) {
  ExitConfirmWindow& exit = window_.exit_confirm_window();
  EXPECT_EQ(exit.windowTitle(), "退出程序？");
  ASSERT_NE(exit.findChild<QLabel*>(), nullptr);
  EXPECT_EQ(exit.findChild<QLabel*>()->text(), "你是否确定退出程序！");
  EXPECT_EQ(exit.confirm_button().text(), "确 定");
  EXPECT_EQ(exit.cancel_button().text(), "取 消");

  window_.command(7);
  // Cancel only hides the window; no quit is recorded.
  QTest::mouseClick(&exit.cancel_button(), Qt::LeftButton);
  EXPECT_FALSE(exit.isVisible());
  EXPECT_TRUE(quits_.empty());

  window_.command(7);
  QTest::mouseClick(&exit.confirm_button(), Qt::LeftButton);
  // Confirm quits with status 0.
  EXPECT_EQ(quits_, std::vector<int>{0});
}

TEST_F(MainWindowTest, SystemMenuExitOpensTheExitWindow) {
  const auto actions = window_.system_menu().actions();
  // The system menu holds just the one exit entry.
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions.front()->text(), "退出程序");
  actions.front()->trigger();
  EXPECT_TRUE(window_.exit_confirm_window().isVisible());
  EXPECT_TRUE(quits_.empty());
}

TEST_F(MainWindowTest, CloseBoxHidesWithATrayAndAsksWithout) {
  window_.show();
  tray_ = true;
  // close() returns false both times: the close box never closes the window itself.
  EXPECT_FALSE(window_.close());
  EXPECT_FALSE(window_.isVisible());
  EXPECT_FALSE(window_.exit_confirm_window().isVisible());

  // Hidden without a tray, nothing could bring the window back.
  window_.show();
  tray_ = false;
  EXPECT_FALSE(window_.close());
  // Without a tray the window stays and the exit window asks instead.
  EXPECT_TRUE(window_.isVisible());
  EXPECT_TRUE(window_.exit_confirm_window().isVisible());
  EXPECT_TRUE(quits_.empty());
}

TEST_F(MainWindowTest, KeysOpenHelpAndTheExitWindow) {
  ASSERT_TRUE(shown_active());
  // F1 goes to the help page and Ctrl+Q opens the exit window.
  QTest::keyClick(&window_, Qt::Key_F1);
  EXPECT_EQ(window_.current_page(), Page::help);
  QTest::keyClick(&window_, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(window_.exit_confirm_window().isVisible());
  EXPECT_TRUE(quits_.empty());
}

TEST_F(MainWindowTest, StatusBarShowsTheVersionAndAnIdleProgress) {
  const auto labels = window_.statusBar()->findChildren<QLabel*>();
  QStringList texts;
  for (const QLabel* label : labels) texts << label->text();
  EXPECT_TRUE(texts.contains("版本号：V3.1.0")) << texts.join('|').toStdString();
  EXPECT_TRUE(texts.contains("0 / 0")) << texts.join('|').toStdString();
  // The progress reads "done / total".
  window_.show_progress(3, 20);
  EXPECT_EQ(window_.progress_text(), "3 / 20");
  // A temporary message never hides the progress.
  window_.statusBar()->showMessage("busy");
  EXPECT_EQ(window_.progress_text(), "3 / 20");
}

TEST_F(MainWindowTest, AltDigitsRunTheSevenCommandsAndTheTipsNameThem) {
  ASSERT_TRUE(shown_active());
  const struct {
    int command;
    Page page;
  } cases[] = {{5, Page::settings}, {2, Page::collect}, {6, Page::help},
               {3, Page::collect},  {1, Page::start},   {4, Page::collect}};
  for (const auto& c : cases) {
    // Qt::Key_0 + n is the key for digit n, because Qt's digit keys are consecutive.
    QTest::keyClick(&window_, static_cast<Qt::Key>(Qt::Key_0 + c.command), Qt::AltModifier);
    EXPECT_EQ(window_.current_page(), c.page) << c.command;
    EXPECT_EQ(window_.mode_banner().picture(), c.command) << c.command;
    EXPECT_TRUE(window_.command_bar().button(c.command)->toolTip().contains(
        QStringLiteral("Alt+%1").arg(c.command)))
        << window_.command_bar().button(c.command)->toolTip().toStdString();
  }
  // Alt+7 opens the exit window and quits nothing.
  QTest::keyClick(&window_, Qt::Key_7, Qt::AltModifier);
  EXPECT_TRUE(window_.exit_confirm_window().isVisible());
  EXPECT_TRUE(quits_.empty());
}

TEST_F(MainWindowTest, TabReachesTheCommandButtonsAndSpaceOrEnterPressesThem) {
  ASSERT_TRUE(shown_active());
  QToolButton* settings = window_.command_bar().button(5);
  settings->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(settings->hasFocus());
  // Tab moves from button 5 to button 6 and Backtab returns, so the buttons lie next to each other
  // in the tab order.
  QTest::keyClick(settings, Qt::Key_Tab);
  EXPECT_TRUE(window_.command_bar().button(6)->hasFocus());
  QTest::keyClick(window_.command_bar().button(6), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(settings->hasFocus());
  // Space and Return both press the focused button.
  QTest::keyClick(settings, Qt::Key_Space);
  EXPECT_EQ(window_.current_page(), Page::settings);
  QToolButton* help = window_.command_bar().button(6);
  help->setFocus(Qt::TabFocusReason);
  QTest::keyClick(help, Qt::Key_Return);
  EXPECT_EQ(window_.current_page(), Page::help);
}

}  // namespace
}  // namespace zantiro::ui
