#include "ui/collect_page.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ui/message_texts.h"
#include "ui/widgets/collect_page_fixture.h"

namespace zantiro::ui {
namespace {

namespace fs = std::filesystem;

class CollectPageTest : public CollectPageFixture {};

// --- the controls ---------------------------------------------------------------

TEST_F(CollectPageTest, EveryControlCarriesItsNameAndItsStartingText) {
  make_page();
  struct Expected {
    const char* name;
    const char* text;
  };
  for (const Expected& e :
       {Expected{"透明标签1", "商品地址："}, Expected{"透明标签5", "保存路径："},
        Expected{"透明标签2", "宝贝数："}, Expected{"透明标签4", "0"}}) {
    EXPECT_EQ(child<QLabel>(e.name).text(), q(e.text)) << e.name;
  }
  for (const Expected& e :
       {Expected{"添加到列表", "添加到列表"}, Expected{"更改", "更改"}, Expected{"按钮6", "删除"},
        Expected{"按钮7", "清空"}, Expected{"导入列表", "导入列表"}, Expected{"按钮8", "导出列表"},
        Expected{"开始", "生成数据包"}, Expected{"暂停按钮", "暂停"}, Expected{"停止按钮", "停止"},
        Expected{"pms", ""}}) {
    EXPECT_EQ(child<QPushButton>(e.name).text(), q(e.text)) << e.name;
  }
  EXPECT_EQ(child<QLineEdit>("编辑框1").text(), q("请输入宝贝地址"));
  QLineEdit& save_box = child<QLineEdit>("编辑框3");
  EXPECT_TRUE(save_box.isReadOnly());
  // The default path: csv + the time in seconds + .csv beside the program.
  const fs::path shown = save_box.text().toStdString();
  EXPECT_EQ(shown.parent_path(), session_->default_save_path().parent_path());
  EXPECT_TRUE(QRegularExpression(q("^csv[0-9]+\\.csv$"))
                  .match(QString::fromStdString(shown.filename().string()))
                  .hasMatch())
      << shown;
  EXPECT_TRUE(child<QPushButton>("pms").isHidden());
  QTabWidget& tabs = child<QTabWidget>("选择夹1");
  ASSERT_EQ(tabs.count(), 1);
  EXPECT_EQ(tabs.tabText(0), q("操作记录"));
  EXPECT_EQ(tabs.widget(0), &child<QPlainTextEdit>("编辑框2"));
  EXPECT_TRUE(child<QPlainTextEdit>("编辑框2").isReadOnly());

  QTableView& view = child<QTableView>("超级列表框1");
  const char* headers[] = {"名称", "价格", "宝贝地址", "ID"};
  ASSERT_EQ(view.model()->columnCount(), 4);
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(view.model()->headerData(column, Qt::Horizontal).toString(), q(headers[column]));
  }
  EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
}

// --- modes and the placeholder ---------------------------------------------------

// A script of steps on the page: "2".."4" a mode button, "type:TEXT" typing,
// "set:TEXT" the window's --shop address, "press" a left press into the box,
// "leave" the box losing the focus.
struct ModeCase {
  const char* name;
  std::vector<std::string> steps;
  const char* box;
  const char* label;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ModeAndPlaceholder : public CollectPageFixture,
                           public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeAndPlaceholder, BoxAndLabel) {
  make_page();
  QLineEdit& box = child<QLineEdit>("编辑框1");
  for (const std::string& step : GetParam().steps) {
    if (step.rfind("type:", 0) == 0) {
      box.setText(QString::fromStdString(step.substr(5)));
    } else if (step.rfind("set:", 0) == 0) {
      page_->set_address(QString::fromStdString(step.substr(4)));
    } else if (step == "press") {
      QTest::mousePress(&box, Qt::LeftButton);
      QTest::mouseRelease(&box, Qt::LeftButton);
    } else if (step == "leave") {
      QFocusEvent lost(QEvent::FocusOut, Qt::TabFocusReason);
      QCoreApplication::sendEvent(&box, &lost);
    } else {
      page_->select_mode(std::stoi(step));
    }
  }
  EXPECT_EQ(box.text(), q(GetParam().box));
  EXPECT_EQ(child<QLabel>("透明标签1").text(), q(GetParam().label));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModeAndPlaceholder,
    ::testing::Values(
        ModeCase{"SameModeTwiceKeepsTheAddress",
                 {"2", "type:http://a.b/1", "2"},
                 "http://a.b/1",
                 "宝贝地址："},
        ModeCase{"OtherModeReplacesTheAddress",
                 {"2", "type:http://a.b/1", "2", "3"},
                 "请输入列表地址",
                 "列表地址："},
        ModeCase{"SingleToShopThenShopAgain",
                 {"2", "type:x", "4", "type:http://s.b/", "4"},
                 "http://s.b/",
                 "店铺地址："},
        ModeCase{"PressClearsAnyModesPlaceholder",
                 {"2", "type:请输入列表地址", "press"},
                 "",
                 "宝贝地址："},
        ModeCase{
            "PressKeepsAnAddress", {"3", "type:http://a.b/", "press"}, "http://a.b/", "列表地址："},
        ModeCase{"LeavingEmptyShowsTheModesPlaceholder",
                 {"4", "press", "leave"},
                 "请输入店铺地址",
                 "店铺地址："},
        ModeCase{"LeavingEmptyWithoutModeStaysEmpty", {"press", "leave"}, "", "商品地址："},
        ModeCase{"OtherButtonsChangeNothing", {"type:abc", "5", "1", "7"}, "abc", "商品地址："},
        ModeCase{"ShopFlagAddressOutlivesPressLeaveAndShop",
                 {"4", "set:http://shop1.localhost/", "press", "leave", "4"},
                 "http://shop1.localhost/",
                 "店铺地址："}));

// --- the add button and drops --------------------------------------------------------

TEST_F(CollectPageTest, BlankAddressOrNoModeAddsNothing) {
  make_page();
  QPushButton& add = child<QPushButton>("添加到列表");
  const std::uint64_t logged = session_->log().last_id();
  child<QLineEdit>("编辑框1").setText(q("http://a.b/item.htm?id=1"));
  add.click();  // no mode chosen yet
  page_->select_mode(2);
  child<QLineEdit>("编辑框1").setText(q(" \t "));
  add.click();
  EXPECT_TRUE(add.isEnabled());
  EXPECT_FALSE(session_->crawl().running());
  EXPECT_EQ(session_->log().last_id(), logged);
}

TEST_F(CollectPageTest, AddWaitsForTheFetchAndEnterAddsToo) {
  start_market(3);
  make_page();
  page_->select_mode(2);
  QLineEdit& box = child<QLineEdit>("编辑框1");
  QPushButton& add = child<QPushButton>("添加到列表");
  box.setText(QString::fromStdString(item_address(market_[0])));
  add.click();
  EXPECT_FALSE(add.isEnabled());
  ASSERT_TRUE(wait_for([&] { return add.isEnabled(); }));
  ASSERT_EQ(session_->items().size(), 1u);
  EXPECT_EQ(session_->items().row(0).id, market_[0].id);
  EXPECT_EQ(box.text().toStdString(), item_address(market_[0]));  // the box keeps it

  QTest::keyClick(&box, Qt::Key_Return);
  ASSERT_TRUE(wait_for([&] { return session_->items().size() == 2 && add.isEnabled(); }));
  ASSERT_TRUE(wait_for([&] { return child<QLabel>("透明标签4").text() == q("2"); }));
}

TEST_F(CollectPageTest, AddButtonComesBackWhileTheShopCrawlGoesOn) {
  // Slow pages: the crawl of the shop's listing pages outlasts its first fetch.
  start_market(400, {"--latency-ms", "400"});
  make_page();
  page_->select_mode(4);
  QPushButton& add = child<QPushButton>("添加到列表");
  child<QLineEdit>("编辑框1").setText(
      QString::fromStdString("http://shop1.localhost:" + std::to_string(sandbox_->port()) + "/"));
  add.click();
  EXPECT_FALSE(add.isEnabled());
  ASSERT_TRUE(wait_for([&] { return add.isEnabled(); }));
  EXPECT_TRUE(session_->crawl().running());
  // A second crawl may start while the first one runs.
  add.click();
  EXPECT_FALSE(add.isEnabled());
  session_->crawl().stop();
  ASSERT_TRUE(wait_for([&] { return add.isEnabled() && !session_->crawl().running(); }));
}

TEST_F(CollectPageTest, DroppedTextWithThreeAddressesAddsThreeItems) {
  start_market(5);
  make_page();
  page_->select_mode(2);
  const std::string text = "请看 " + item_address(market_[0]) + "&spm=x " +
                           item_address(market_[1]) + "\r\n" + item_address(market_[2]) + "。";
  QMimeData data;
  data.setText(QString::fromStdString(text));
  QLineEdit& box = child<QLineEdit>("编辑框1");
  const QString before = box.text();
  // A real drag cannot be made offscreen; the page and the box take drops and
  // hand their data to drop_addresses.
  EXPECT_TRUE(page_->acceptDrops());
  EXPECT_TRUE(box.acceptDrops());
  EXPECT_EQ(page_->drop_addresses(data), 3);
  EXPECT_EQ(box.text(), before);  // the drop adds; it does not type into the box

  ASSERT_TRUE(wait_for([&] { return child<QLabel>("透明标签4").text() == q("3"); }));
  std::vector<std::string> ids;
  for (const model::ItemRow& row : session_->items().snapshot()) ids.push_back(row.id);
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> expected = {market_[0].id, market_[1].id, market_[2].id};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);

  // Links dropped on the page itself: the web ones count, a file does not.
  QMimeData links;
  links.setUrls({QUrl(QString::fromStdString(item_address(market_[3]))),
                 QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
  EXPECT_EQ(page_->drop_addresses(links), 1);
  ASSERT_TRUE(wait_for([&] { return child<QLabel>("透明标签4").text() == q("4"); }));
  ASSERT_TRUE(wait_for([&] { return !session_->crawl().running(); }));
  EXPECT_EQ(session_->items().size(), 4u);
  EXPECT_EQ(session_->items().row(3).id, market_[3].id);
}

// --- the operation log --------------------------------------------------------------------

TEST_F(CollectPageTest, LogShowsStartUpAndLaterLinesAndFollowsTheEnd) {
  make_page();
  QPlainTextEdit& log = child<QPlainTextEdit>("编辑框2");
  // The folders line of start-up came before the page.
  EXPECT_TRUE(log.toPlainText().contains(QString::fromStdString(options_dir().string())));
  for (int i = 0; i < 200; ++i) session_->log().append("line " + std::to_string(i) + "\r\n");
  page_->select_mode(3);
  child<QLineEdit>("编辑框1").setText(q("http://shop.example.com/list.htm"));
  child<QPushButton>("添加到列表").click();
  ASSERT_TRUE(wait_for([&] { return log.toPlainText().contains(q("分类地址输入不正确")); }));
  EXPECT_TRUE(log.toPlainText().contains(q("line 199")));
  EXPECT_FALSE(log.toPlainText().contains(q("\r")));
  EXPECT_EQ(log.verticalScrollBar()->value(), log.verticalScrollBar()->maximum());
}

// --- the save path ------------------------------------------------------------------------

TEST_F(CollectPageTest, ChangeSavePathThroughTheDialog) {
  make_page();
  QLineEdit& box = child<QLineEdit>("编辑框3");
  const QString start = box.text();
  QString chosen;
  page_->seams().choose_save_path = [&] { return chosen; };

  chosen = "";  // cancelled
  child<QPushButton>("更改").click();
  EXPECT_EQ(box.text(), start);
  EXPECT_TRUE(messages_.empty());

  chosen = "/d/out/list1";
  child<QPushButton>("更改").click();
  EXPECT_EQ(box.text(), q("/d/out/list1.csv"));
  EXPECT_EQ(page_->save_parts(), (SavePathParts{"/d/out/", "list1"}));
  EXPECT_TRUE(messages_.empty());

  chosen = "/d/a.b/c";
  child<QPushButton>("更改").click();
  EXPECT_EQ(box.text(), q(""));
  EXPECT_EQ(page_->save_parts().save_folder, "/d/a.b/");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].caption, q(kNoticeCaption));
  EXPECT_EQ(messages_[0].text, q(kCheckFileNameMessage));
}

// --- the run buttons ----------------------------------------------------------------------

struct ButtonStates {
  bool start;
  bool pause;
  const char* pause_caption;
  bool stop;
};

class RunButtons : public CollectPageFixture {
 protected:
  void expect_buttons(const ButtonStates& want, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(child<QPushButton>("开始").isEnabled(), want.start);
    EXPECT_EQ(child<QPushButton>("暂停按钮").isEnabled(), want.pause);
    EXPECT_EQ(child<QPushButton>("暂停按钮").text(), q(want.pause_caption));
    EXPECT_EQ(child<QPushButton>("停止按钮").isEnabled(), want.stop);
    EXPECT_TRUE(child<QPushButton>("pms").isHidden());
  }
  bool idle() { return page_->run_state() == CollectPage::RunState::idle; }
};

TEST_F(RunButtons, StatesThroughStartPauseContinueStopAndTheEnd) {
  start_market(6, {"--latency-ms", "150"});
  make_page();
  ASSERT_TRUE(session_->load_credentials().ok());
  const ButtonStates before{true, false, "暂停", false};
  const ButtonStates running{false, true, "暂停", true};
  const ButtonStates paused{false, true, "继续", true};
  expect_buttons(before, "before the first run");

  // An empty list: nothing starts, nothing is said.
  child<QPushButton>("开始").click();
  expect_buttons(before, "empty list");
  EXPECT_TRUE(messages_.empty());

  ASSERT_TRUE(session_->items().import_file(dir_ / "all.txt").ok());
  // An empty save path (a refused file name emptied it).
  page_->seams().choose_save_path = [] { return QStringLiteral("/d/a.b/c"); };
  child<QPushButton>("更改").click();
  messages_.clear();
  child<QPushButton>("开始").click();
  expect_buttons(before, "empty save path");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].caption, q(kNoticeCaption));
  EXPECT_EQ(messages_[0].text, q(kCheckSavePathMessage));

  const fs::path package = dir_ / "out" / "pack1";
  page_->seams().choose_save_path = [&] { return QString::fromStdString(package.string()); };
  child<QPushButton>("更改").click();
  child<QPushButton>("开始").click();
  expect_buttons(running, "started");
  child<QPushButton>("暂停按钮").click();
  expect_buttons(paused, "paused");
  EXPECT_TRUE(session_->run().paused());
  child<QPushButton>("暂停按钮").click();
  expect_buttons(running, "continued");
  EXPECT_FALSE(session_->run().paused());
  child<QPushButton>("停止按钮").click();
  EXPECT_FALSE(child<QPushButton>("暂停按钮").isEnabled());
  EXPECT_FALSE(child<QPushButton>("停止按钮").isEnabled());
  ASSERT_TRUE(wait_for([&] { return idle(); }));
  expect_buttons({true, false, "暂停", false}, "after the stop");
  EXPECT_FALSE(fs::exists(dir_ / "out" / "pack1.csv"));
  EXPECT_FALSE(page_->summary_window().isVisible());

  // A run to its end puts the buttons back by itself. The stopped run left
  // its journal: the start asks about it first (the fixture starts afresh).
  child<QPushButton>("开始").click();
  EXPECT_EQ(resume_questions_.size(), 1u);
  expect_buttons(running, "second start");
  ASSERT_TRUE(wait_for([&] { return idle(); }, std::chrono::seconds(120)));
  expect_buttons({true, false, "暂停", false}, "after the end");
  EXPECT_TRUE(fs::exists(dir_ / "out" / "pack1.csv"));
  EXPECT_TRUE(page_->summary_window().isVisible());
}

}  // namespace
}  // namespace zantiro::ui
