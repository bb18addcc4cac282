/*
 * Widget tests of the collect page, built on CollectPageFixture. Each test calls make_page for a
 * started session and a page whose message, URL, save-dialog and question hooks record instead of
 * opening boxes. Tests that fetch items call start_market first for a sandbox serving them.
 * Controls are found by object name and driven by clicks, key presses and direct calls. wait_for
 * runs the event loop until the page's background fetches, list-file work or runs have settled.
 * Covered are control names and texts, address modes, adds and drops, the log, the save path, the
 * run buttons, an existing package, focus order, accessible names and column widths.
 */
#include "ui/collect_page.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ui/message_texts.h"
#include "ui/widgets/collect_page_fixture.h"

namespace zantiro::ui {
namespace {

namespace fs = std::filesystem;

// An empty subclass, so these tests get their own suite name while sharing the fixture.
class CollectPageTest : public CollectPageFixture {};

// --- the controls ---------------------------------------------------------------

TEST_F(CollectPageTest, EveryControlCarriesItsNameAndItsStartingText) {
  make_page();
  struct Expected {
    const char* name;
    const char* text;
  };
  // Each label's object name must carry its starting text. A failure names the control through the
  // streamed name.
  for (const Expected& e :
       {Expected{"透明标签1", "商品地址："}, Expected{"透明标签5", "保存路径："},
        Expected{"透明标签2", "宝贝数："}, Expected{"透明标签4", "0"}}) {
    EXPECT_EQ(child<QLabel>(e.name).text(), q(e.text)) << e.name;
  }
  // Buttons are checked the same way, including pms, whose text is empty and which stays hidden.
  for (const Expected& e :
       {Expected{"添加到列表", "添加到列表"}, Expected{"更改", "更改"}, Expected{"按钮6", "删除"},
        Expected{"按钮7", "清空"}, Expected{"导入列表", "导入列表"}, Expected{"按钮8", "导出列表"},
        Expected{"去除重复宝贝", "去除重复宝贝"}, Expected{"开始", "生成数据包"},
        Expected{"暂停按钮", "暂停"}, Expected{"停止按钮", "停止"}, Expected{"pms", ""}}) {
    EXPECT_EQ(child<QPushButton>(e.name).text(), q(e.text)) << e.name;
  }
  EXPECT_EQ(child<QLineEdit>("编辑框1").text(), q(""));
  EXPECT_EQ(child<QLineEdit>("编辑框1").placeholderText(), q("请输入宝贝地址"));
  // 编辑框3 shows the save path and is read-only, so the path changes only through the 更改 button.
  QLineEdit& save_box = child<QLineEdit>("编辑框3");
  EXPECT_TRUE(save_box.isReadOnly());
  // The default path: csv + the time in seconds + .csv beside the program.
  const fs::path shown = save_box.text().toStdString();
  // Only the folder is compared with the session's default path. The file name carries a time
  // value, so it is matched by pattern instead.
  EXPECT_EQ(shown.parent_path(), session_->default_save_path().parent_path());
  EXPECT_TRUE(QRegularExpression(q("^csv[0-9]+\\.csv$"))
                  .match(QString::fromStdString(shown.filename().string()))
                  .hasMatch())
      << shown;
  EXPECT_TRUE(child<QPushButton>("pms").isHidden());
  // The tab widget holds exactly one tab, and that tab's page is the log box 编辑框2 itself.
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
  // ExtendedSelection lets several rows be selected at once.
  EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
}

// --- modes and the placeholder ---------------------------------------------------

// A script of steps on the page: "2".."4" a mode button, "type:TEXT" the
// box's text set, "keys:TEXT" typed into the box with the focus in it,
// "set:TEXT" the window's --shop address, "press" a left press into the box,
// "leave" the box losing the focus.
struct ModeCase {
  const char* name;
  std::vector<std::string> steps;
  // What the address box, the label 透明标签1 and the box's placeholder must read after all the steps.
  const char* box;
  const char* label;
  const char* placeholder;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ModeAndPlaceholder : public CollectPageFixture,
                           public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeAndPlaceholder, BoxAndLabel) {
  make_page();
  QLineEdit& box = child<QLineEdit>("编辑框1");
  // Steps are dispatched by prefix; rfind(prefix, 0) == 0 tests that the step starts with it. Any
  // other step is taken as a mode number, so "5" goes to select_mode(5).
  for (const std::string& step : GetParam().steps) {
    if (step.rfind("type:", 0) == 0) {
      box.setText(QString::fromStdString(step.substr(5)));
    } else if (step.rfind("keys:", 0) == 0) {
      QTest::keyClicks(&box, QString::fromStdString(step.substr(5)));
    } else if (step.rfind("set:", 0) == 0) {
      page_->set_address(QString::fromStdString(step.substr(4)));
    } else if (step == "press") {
      QTest::mousePress(&box, Qt::LeftButton);
      QTest::mouseRelease(&box, Qt::LeftButton);
    } else if (step == "leave") {
      // A FocusOut event is sent to the box directly, which simulates leaving without moving the
      // focus to another control.
      QFocusEvent lost(QEvent::FocusOut, Qt::TabFocusReason);
      QCoreApplication::sendEvent(&box, &lost);
    } else {
      // std::stoi throws on a step that is not a number, which fails the test instead of skipping
      // the step.
      page_->select_mode(std::stoi(step));
    }
  }
  EXPECT_EQ(box.text(), q(GetParam().box));
  EXPECT_EQ(child<QLabel>("透明标签1").text(), q(GetParam().label));
  // The prompt is shown by the box, never part of its text.
  EXPECT_EQ(box.placeholderText(), q(GetParam().placeholder));
}

// Repeating the current mode keeps the text, and switching to another mode clears it. Typing after
// a switch gives only what was typed. Steps 5, 1 and 7 change neither the box nor the label. The
// last case shows an address set with set_address survives a press, a leave and shop mode chosen
// again.
INSTANTIATE_TEST_SUITE_P(Cases, ModeAndPlaceholder,
                         ::testing::Values(ModeCase{"SameModeTwiceKeepsTheAddress",
                                                    {"2", "type:http://a.b/1", "2"},
                                                    "http://a.b/1",
                                                    "宝贝地址：",
                                                    "请输入宝贝地址"},
                                           ModeCase{"OtherModeEmptiesTheAddress",
                                                    {"2", "type:http://a.b/1", "2", "3"},
                                                    "",
                                                    "列表地址：",
                                                    "请输入列表地址"},
                                           ModeCase{"SingleToShopThenShopAgain",
                                                    {"2", "type:x", "4", "type:http://s.b/", "4"},
                                                    "http://s.b/",
                                                    "店铺地址：",
                                                    "请输入店铺地址"},
                                           ModeCase{"TypingAfterShopGivesJustWhatWasTyped",
                                                    {"2", "type:x", "4", "keys:abc"},
                                                    "abc",
                                                    "店铺地址：",
                                                    "请输入店铺地址"},
                                           ModeCase{"PressKeepsAnAddress",
                                                    {"3", "type:http://a.b/", "press"},
                                                    "http://a.b/",
                                                    "列表地址：",
                                                    "请输入列表地址"},
                                           ModeCase{"LeavingEmptyKeepsItEmpty",
                                                    {"4", "press", "leave"},
                                                    "",
                                                    "店铺地址：",
                                                    "请输入店铺地址"},
                                           ModeCase{"LeavingEmptyWithoutModeStaysEmpty",
                                                    {"press", "leave"},
                                                    "",
                                                    "商品地址：",
                                                    "请输入宝贝地址"},
                                           ModeCase{"OtherButtonsChangeNothing",
                                                    {"type:abc", "5", "1", "7"},
                                                    "abc",
                                                    "商品地址：",
                                                    "请输入宝贝地址"},
                                           ModeCase{"ShopFlagAddressOutlivesPressLeaveAndShop",
                                                    {"4", "set:http://shop1.localhost/", "press",
                                                     "leave", "4"},
                                                    "http://shop1.localhost/",
                                                    "店铺地址：",
                                                    "请输入店铺地址"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the add button and drops --------------------------------------------------------

TEST_F(CollectPageTest, BlankAddressOrNoModeAddsNothing) {
  make_page();
  QPushButton& add = child<QPushButton>("添加到列表");
  // The log's last id before the clicks. An unchanged id afterwards shows that neither click wrote
  // a log line.
  const std::uint64_t logged = session_->log().last_id();
  child<QLineEdit>("编辑框1").setText(q("http://a.b/item.htm?id=1"));
  add.click();  // no mode chosen yet
  page_->select_mode(2);
  // Whitespace alone counts as blank, so even with mode 2 chosen this text adds nothing.
  child<QLineEdit>("编辑框1").setText(q(" \t "));
  add.click();
  // The button stays enabled, because nothing was started for it to wait on.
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
  // The click disables the button until the item's fetch ends, so a second add cannot start during
  // it.
  add.click();
  EXPECT_FALSE(add.isEnabled());
  ASSERT_TRUE(wait_for([&] { return add.isEnabled(); }));
  ASSERT_EQ(session_->items().size(), 1u);
  EXPECT_EQ(session_->items().row(0).id, market_[0].id);
  EXPECT_EQ(box.text().toStdString(), item_address(market_[0]));  // the box keeps it

  // Return in the box adds the same address again, giving a second row: the add does not refuse a
  // repeat.
  QTest::keyClick(&box, Qt::Key_Return);
  ASSERT_TRUE(wait_for([&] { return session_->items().size() == 2 && add.isEnabled(); }));
  // The count label 透明标签4 is waited on separately from the list size, with "2" as its text.
  ASSERT_TRUE(wait_for([&] { return child<QLabel>("透明标签4").text() == q("2"); }));
}

TEST_F(CollectPageTest, AddButtonComesBackWhileTheShopCrawlGoesOn) {
  // Slow pages: the crawl of the shop's listing pages outlasts its first fetch.
  start_market(400, {"--latency-ms", "400"});
  make_page();
  page_->select_mode(4);
  QPushButton& add = child<QPushButton>("添加到列表");
  // The shop address is shop1.localhost on the sandbox's port.
  child<QLineEdit>("编辑框1").setText(
      QString::fromStdString("http://shop1.localhost:" + std::to_string(sandbox_->port()) + "/"));
  add.click();
  EXPECT_FALSE(add.isEnabled());
  // The button comes back once the first fetch ends, while the crawl of the further listing pages
  // is still running.
  ASSERT_TRUE(wait_for([&] { return add.isEnabled(); }));
  EXPECT_TRUE(session_->crawl().running());
  // A second crawl may start while the first one runs.
  add.click();
  EXPECT_FALSE(add.isEnabled());
  // Stopping the crawl lets the second click's wait end too, so the button returns and no crawl
  // outlives the test.
  session_->crawl().stop();
  ASSERT_TRUE(wait_for([&] { return add.isEnabled() && !session_->crawl().running(); }));
}

TEST_F(CollectPageTest, DroppedTextWithThreeAddressesAddsThreeItems) {
  start_market(5);
  make_page();
  page_->select_mode(2);
  // The text mixes other words, an address followed by extra query text, CRLF and a trailing full
  // stop. Exactly three addresses must be found in it.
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
  // drop_addresses returns how many addresses it took from the data.
  EXPECT_EQ(page_->drop_addresses(data), 3);
  EXPECT_EQ(box.text(), before);  // the drop adds; it does not type into the box

  ASSERT_TRUE(wait_for([&] { return child<QLabel>("透明标签4").text() == q("3"); }));
  // The ids are sorted before comparing, so the order in which the fetches finish does not matter.
  std::vector<std::string> ids;
  for (const model::ItemRow& row : session_->items().snapshot()) ids.push_back(row.id);
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> expected = {market_[0].id, market_[1].id, market_[2].id};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);

  // Links dropped on the page itself: the web ones count, a file does not.
  QMimeData links;
  // One web URL and one local file URL are dropped, and only the web one is counted.
  links.setUrls({QUrl(QString::fromStdString(item_address(market_[3]))),
                 QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
  EXPECT_EQ(page_->drop_addresses(links), 1);
  ASSERT_TRUE(wait_for([&] { return child<QLabel>("透明标签4").text() == q("4"); }));
  // Waiting for the crawl to end makes sure row 3 is filled in before it is read.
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
  // 200 lines ending in CRLF push the log well past one screen, so both following the end and
  // stripping "\r" can be checked.
  for (int i = 0; i < 200; ++i) session_->log().append("line " + std::to_string(i) + "\r\n");
  page_->select_mode(3);
  child<QLineEdit>("编辑框1").setText(q("http://shop.example.com/list.htm"));
  child<QPushButton>("添加到列表").click();
  ASSERT_TRUE(wait_for([&] { return log.toPlainText().contains(q("分类地址输入不正确")); }));
  EXPECT_TRUE(log.toPlainText().contains(q("line 199")));
  // No carriage return may be left in the shown text.
  EXPECT_FALSE(log.toPlainText().contains(q("\r")));
  // The scroll bar sits at its maximum, so the view shows the newest line.
  EXPECT_EQ(log.verticalScrollBar()->value(), log.verticalScrollBar()->maximum());
}

// --- the save path ------------------------------------------------------------------------

TEST_F(CollectPageTest, ChangeSavePathThroughTheDialog) {
  make_page();
  QLineEdit& box = child<QLineEdit>("编辑框3");
  const QString start = box.text();
  QString chosen;
  // The dialog hook returns whatever chosen holds at each click, so one hook serves all three
  // tries.
  page_->seams().choose_save_path = [&] { return chosen; };

  chosen = "";  // cancelled
  child<QPushButton>("更改").click();
  EXPECT_EQ(box.text(), start);
  EXPECT_TRUE(messages_.empty());

  // A name without a dot gets ".csv" in the box, and the parts split into folder and name with no
  // message.
  chosen = "/d/out/list1";
  child<QPushButton>("更改").click();
  EXPECT_EQ(box.text(), q("/d/out/list1.csv"));
  EXPECT_EQ(page_->save_parts(), (SavePathParts{"/d/out/", "list1"}));
  EXPECT_TRUE(messages_.empty());

  // The dot in the folder leaves nothing before a dot in the name. The box is emptied, the folder
  // is still kept, and one notice asks to check the file name.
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
  // The pause button's text, which flips between 暂停 and 继续 as it toggles.
  const char* pause_caption;
  bool stop;
};

class RunButtons : public CollectPageFixture {
 protected:
  // SCOPED_TRACE tags every failure inside with the moment being checked. pms must be hidden in
  // every state.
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
  // wait_for_start returns once the state is no longer preparing, whether or not it ever entered
  // that state.
  ASSERT_TRUE(wait_for_start());
  expect_buttons(before, "empty list");
  EXPECT_TRUE(messages_.empty());

  // The sandbox's list is imported, so the later starts have items to run over.
  ASSERT_TRUE(session_->items().import_file(dir_ / "all.txt").ok());
  // An empty save path (a refused file name emptied it).
  page_->seams().choose_save_path = [] { return QStringLiteral("/d/a.b/c"); };
  child<QPushButton>("更改").click();
  messages_.clear();
  // An empty save path is refused at once with one notice, so the buttons are checked right after
  // the click without waiting.
  child<QPushButton>("开始").click();
  expect_buttons(before, "empty save path");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].caption, q(kNoticeCaption));
  EXPECT_EQ(messages_[0].text, q(kCheckSavePathMessage));

  const fs::path package = dir_ / "out" / "pack1";
  page_->seams().choose_save_path = [&] { return QString::fromStdString(package.string()); };
  child<QPushButton>("更改").click();
  // pack1 has no dot, so the save path becomes out/pack1.csv, which does not exist yet.
  child<QPushButton>("开始").click();
  // The files are looked at off the window thread first.
  EXPECT_EQ(page_->run_state(), CollectPage::RunState::preparing);
  EXPECT_FALSE(child<QPushButton>("开始").isEnabled());
  // While preparing, the start button shows kPreparingCaption and is disabled, and stop is
  // disabled too.
  EXPECT_EQ(child<QPushButton>("开始").text(), q(kPreparingCaption));
  EXPECT_FALSE(child<QPushButton>("停止按钮").isEnabled());
  // Once the run has started, the start button gets its own text back.
  ASSERT_TRUE(wait_for_start());
  EXPECT_EQ(child<QPushButton>("开始").text(), q("生成数据包"));
  expect_buttons(running, "started");
  // Pause toggles. The first click pauses the session's run and changes the text; the second click
  // resumes the run.
  child<QPushButton>("暂停按钮").click();
  expect_buttons(paused, "paused");
  EXPECT_TRUE(session_->run().paused());
  child<QPushButton>("暂停按钮").click();
  expect_buttons(running, "continued");
  EXPECT_FALSE(session_->run().paused());
  // Stop disables pause and stop at once, but the state returns to idle only later, so the test
  // waits for that.
  child<QPushButton>("停止按钮").click();
  EXPECT_FALSE(child<QPushButton>("暂停按钮").isEnabled());
  EXPECT_FALSE(child<QPushButton>("停止按钮").isEnabled());
  ASSERT_TRUE(wait_for([&] { return idle(); }));
  expect_buttons({true, false, "暂停", false}, "after the stop");
  // A stopped run leaves no package file and shows no summary.
  EXPECT_FALSE(fs::exists(dir_ / "out" / "pack1.csv"));
  EXPECT_FALSE(page_->summary_window().isVisible());

  // A run to its end puts the buttons back by itself. The stopped run left
  // its journal: the start asks about it first (the fixture starts afresh).
  child<QPushButton>("开始").click();
  ASSERT_TRUE(wait_for_start());
  // Exactly one question about the unfinished run is asked, and the fixture answers start_afresh.
  EXPECT_EQ(resume_questions_.size(), 1u);
  expect_buttons(running, "second start");
  // A whole run gets the wider 120-second bound, which wait_for still scales.
  ASSERT_TRUE(wait_for([&] { return idle(); }, std::chrono::seconds(120)));
  expect_buttons({true, false, "暂停", false}, "after the end");
  // A finished run leaves pack1.csv and shows the summary window.
  EXPECT_TRUE(fs::exists(dir_ / "out" / "pack1.csv"));
  EXPECT_TRUE(page_->summary_window().isVisible());
}

// --- a package that is there -------------------------------------------------------------

struct ReplaceCase {
  const char* name;
  CollectPage::ReplaceAnswer answer;
  bool save_as_chosen;  // the save dialog after "另存为…" gives a path
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ExistingPackage : public CollectPageFixture,
                        public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ExistingPackage, TheStartAsksAndDoesWhatTheAnswerSays) {
  const ReplaceCase& c = GetParam();
  // Slow enough answers that a started run is still running when looked at.
  start_market(2, {"--latency-ms", "100"});
  make_page();
  ASSERT_TRUE(session_->load_credentials().ok());
  ASSERT_TRUE(session_->items().import_file(dir_ / "all.txt").ok());
  const fs::path old_package = dir_ / "out" / "last.csv";
  const fs::path other = dir_ / "out" / "other.csv";
  fs::create_directories(old_package.parent_path());
  // A package with known bytes stands at the save path. Its bytes afterwards tell whether it was
  // replaced.
  std::ofstream(old_package, std::ios::binary) << "the last run's package";
  page_->seams().choose_save_path = [&] { return QString::fromStdString(old_package.string()); };
  // The save path is set to the old package before the hook is swapped. From then on the hook only
  // answers the save-as dialog, with the other path or an empty string for a cancelled dialog.
  page_->change_save_path();
  page_->seams().choose_save_path = [&] {
    return c.save_as_chosen ? QString::fromStdString(other.string()) : QString();
  };
  replace_answer_ = c.answer;

  // The start must ask exactly once, with the existing package's path.
  page_->start_run();
  ASSERT_TRUE(wait_for_start());
  ASSERT_EQ(replace_questions_.size(), 1u);
  EXPECT_EQ(replace_questions_[0], QString::fromStdString(old_package.string()));
  // A run starts on replace, or on save-as when the dialog gave a path. For example,
  // SaveAsCancelled has answer save_as and save_as_chosen false, so starts is false and the page
  // stays idle, as it does for cancel.
  const bool starts = c.answer == CollectPage::ReplaceAnswer::replace || c.save_as_chosen;
  ASSERT_EQ(page_->run_state(),
            starts ? CollectPage::RunState::running : CollectPage::RunState::idle);
  ASSERT_TRUE(wait_for([&] { return page_->run_state() == CollectPage::RunState::idle; },
                       std::chrono::seconds(120)));
  const bool replaced = c.answer == CollectPage::ReplaceAnswer::replace;
  // Only replace overwrites the old file. other.csv exists only when the run went there, and the
  // save box then shows that path.
  EXPECT_EQ(file_bytes(old_package) == "the last run's package", !replaced);
  EXPECT_EQ(fs::exists(other), starts && !replaced);
  if (starts && !replaced) {
    EXPECT_EQ(child<QLineEdit>("编辑框3").text(), QString::fromStdString(other.string()));
  }
  // No case shows a message, not even a cancelled one.
  EXPECT_TRUE(messages_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExistingPackage,
    ::testing::Values(ReplaceCase{"Replace", CollectPage::ReplaceAnswer::replace, false},
                      ReplaceCase{"SaveAs", CollectPage::ReplaceAnswer::save_as, true},
                      ReplaceCase{"SaveAsCancelled", CollectPage::ReplaceAnswer::save_as, false},
                      ReplaceCase{"Cancel", CollectPage::ReplaceAnswer::cancel, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CollectPageTest, TheSavePathIsOfferedAgainAtTheNextStart) {
  make_page();
  const fs::path chosen = dir_ / "out" / "kept.csv";
  page_->seams().choose_save_path = [&] { return QString::fromStdString(chosen.string()); };
  page_->change_save_path();
  // The page is destroyed and built again over the same session. The chosen path must come back
  // both in the box and in the parts.
  page_.reset();
  page_ = std::make_unique<CollectPage>(*session_, bridge_);
  EXPECT_EQ(child<QLineEdit>("编辑框3").text(), QString::fromStdString(chosen.string()));
  EXPECT_EQ(page_->save_parts(), split_save_path(chosen.string()));
}

// --- after a run ---------------------------------------------------------------------------

TEST_F(CollectPageTest, TheLastSummaryClosesWhenTheNextRunStarts) {
  // Slow enough answers that a started run is still running when looked at.
  start_market(2, {"--latency-ms", "100"});
  make_page();
  ASSERT_TRUE(session_->load_credentials().ok());
  ASSERT_TRUE(session_->items().import_file(dir_ / "all.txt").ok());
  page_->seams().choose_save_path = [&] {
    return QString::fromStdString((dir_ / "out" / "twice.csv").string());
  };
  page_->change_save_path();
  page_->start_run();
  SummaryWindow& summary = page_->summary_window();
  // The first run ends with its summary visible, and the page then returns to idle.
  ASSERT_TRUE(wait_for([&] { return summary.isVisible(); }, std::chrono::seconds(120)));
  ASSERT_TRUE(wait_for([&] { return page_->run_state() == CollectPage::RunState::idle; }));
  // The same path now holds the first run's package. The fixture answers replace, so the second
  // run starts, and the earlier summary must be hidden once it is running.
  page_->start_run();
  ASSERT_TRUE(wait_for_start());
  ASSERT_EQ(page_->run_state(), CollectPage::RunState::running);
  EXPECT_FALSE(summary.isVisible());
  ASSERT_TRUE(wait_for([&] { return summary.isVisible(); }, std::chrono::seconds(120)));
}

// --- keyboard and screen readers -----------------------------------------------------------

TEST_F(CollectPageTest, TabGoesDownThePageAndLeavesTheTable) {
  make_page();
  session_->items().append({{"a", "1.00", "http://a.b/item.htm?id=1", "1"},
                            {"b", "2.00", "http://a.b/item.htm?id=2", "2"}});
  // The page is shown at a fixed size and made active, and the test waits until it is active
  // before pressing Tab.
  page_->resize(900, 600);
  page_->show();
  page_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(page_.get()));
  const std::vector<QString> expected = {
      q("编辑框1"), q("添加到列表"), q("编辑框3"),  q("更改"),  q("超级列表框1"),
      q("按钮6"),   q("按钮7"),      q("导入列表"), q("按钮8"), q("去除重复宝贝"),
      q("开始"),    q("编辑框2")};  // 暂停 and 停止 are disabled before a run
  child<QLineEdit>("编辑框1").setFocus(Qt::TabFocusReason);
  std::vector<QString> visited;
  // Each round records the focused control and then presses Tab on it. With nothing focused the
  // key goes to the page, so the loop still runs. The table 超级列表框1 may appear only once, so Tab
  // must leave it rather than move between its cells.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    QWidget* focused = QApplication::focusWidget();
    visited.push_back(focused != nullptr ? focused->objectName() : q("<none>"));
    QTest::keyClick(focused != nullptr ? focused : page_.get(), Qt::Key_Tab);
  }
  EXPECT_EQ(visited, expected);
}

TEST_F(CollectPageTest, ScreenReadersFindANameForEveryControl) {
  make_page();
  // Mode 4 is chosen first; the name expected for 编辑框1 is the one it has in that mode.
  page_->select_mode(4);
  // Gives an empty name when the widget has no accessibility interface, which then fails the
  // non-empty checks.
  const auto name_of = [](QWidget& widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
  };
  struct Named {
    const char* object;
    const char* name;
  };
  for (const Named& n : {Named{"编辑框1", "店铺地址"}, Named{"编辑框3", "保存路径"},
                         Named{"超级列表框1", "宝贝列表"}, Named{"编辑框2", "操作记录"},
                         Named{"透明标签4", "宝贝数"}}) {
    QWidget* widget = page_->findChild<QWidget*>(q(n.object));
    ASSERT_NE(widget, nullptr) << n.object;
    EXPECT_EQ(name_of(*widget), q(n.name)) << n.object;
  }
  // Besides the five named controls, every button and label under the page must carry some
  // accessible name.
  for (QPushButton* button : page_->findChildren<QPushButton*>()) {
    EXPECT_FALSE(name_of(*button).isEmpty()) << button->objectName().toStdString();
  }
  for (QLabel* label : page_->findChildren<QLabel*>()) {
    EXPECT_FALSE(name_of(*label).isEmpty()) << label->objectName().toStdString();
  }
}

// --- the list ------------------------------------------------------------------------------

TEST_F(CollectPageTest, AtTheDefaultSizeTheNameTakesTheRoomAndPriceAndIdShow) {
  make_page();
  // A 200-character name next to a wide price and id, so the name column has to take the spare
  // room while price and id still fit.
  session_->items().append(
      {{std::string(200, 'n'), "12345.67", "http://a.b/item.htm?id=1", "123456789012"}});
  // The window's default size (50 x 44 lines), less its bars.
  const int line = page_->fontMetrics().height();
  page_->resize(line * 50, line * 38);
  page_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
  QTableView& view = child<QTableView>("超级列表框1");
  QHeaderView& header = *view.horizontalHeader();
  const int room = view.viewport()->width();
  // Price and id must end within the viewport and be at least as wide as their text in the
  // header's font.
  for (int column : {ItemListModel::kPrice, ItemListModel::kId}) {
    EXPECT_LE(header.sectionViewportPosition(column) + header.sectionSize(column), room) << column;
    EXPECT_GE(header.sectionSize(column), header.fontMetrics().horizontalAdvance(
                                              view.model()->index(0, column).data().toString()))
        << column;
  }
  // No horizontal scroll bar may appear, and the name column must take more than half the
  // viewport.
  EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
  EXPECT_GT(header.sectionSize(ItemListModel::kName), room / 2);

  // A width set by hand comes back at the next start.
  header.resizeSection(ItemListModel::kId, 222);
  // Rebuilding the page over the same session must bring back 222 for the id column.
  page_.reset();
  page_ = std::make_unique<CollectPage>(*session_, bridge_);
  EXPECT_EQ(child<QTableView>("超级列表框1").horizontalHeader()->sectionSize(ItemListModel::kId),
            222);
}

TEST_F(CollectPageTest, ACrawlThatRepeatsItemsSaysHowManyAndTheButtonRemovesThem) {
  start_market(3);
  make_page();
  page_->select_mode(2);
  QLineEdit& box = child<QLineEdit>("编辑框1");
  QPushButton& add = child<QPushButton>("添加到列表");
  box.setText(QString::fromStdString(item_address(market_[0])));
  // The same item is added twice, each time waiting for the button and the crawl to settle, which
  // gives two identical rows.
  for (int round = 0; round < 2; ++round) {
    add.click();
    ASSERT_TRUE(wait_for([&] { return add.isEnabled() && !session_->crawl().running(); }));
  }
  ASSERT_EQ(session_->items().size(), 2u);
  QPlainTextEdit& log = child<QPlainTextEdit>("编辑框2");
  // After the second add, the log must report that one repeated item is already in the list.
  ASSERT_TRUE(wait_for([&] {
    return log.toPlainText().contains(q("列表中已有 1 个相同的宝贝，可用“去除重复宝贝”删除"));
  }));
  // The button removes the copy at once, leaving one row, and logs a line starting with
  // kDuplicatesRemovedPrefix.
  child<QPushButton>("去除重复宝贝").click();
  EXPECT_EQ(session_->items().size(), 1u);
  EXPECT_TRUE(log.toPlainText().contains(q(kDuplicatesRemovedPrefix)));
}

// --- where the dialogs open, and list files dropped -----------------------------------------

TEST_F(CollectPageTest, DialogsOpenInThePackagesFolderThenInTheLastFolderUsed) {
  make_page();
  // Before any choice the dialogs start in the session's packages folder. After a save path is
  // chosen they start in that path's folder.
  EXPECT_EQ(page_->dialog_folder().start_folder(), session_->folders().packages_dir);
  const fs::path chosen = dir_ / "elsewhere" / "p.csv";
  page_->seams().choose_save_path = [&] { return QString::fromStdString(chosen.string()); };
  page_->change_save_path();
  EXPECT_EQ(page_->dialog_folder().start_folder(), chosen.parent_path());
}

TEST_F(CollectPageTest, ADroppedListFileIsImportedLikeTheImportCommand) {
  start_market(3);
  make_page();
  // A row added first shows afterwards that the import replaced the list rather than appending to
  // it.
  session_->items().append({{"old", "1.00", "http://a.b/item.htm?id=9", "9"}});
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir_ / "all.txt").string()))});
  // drop_list_file returns true when it takes the file. The file is read on a thread, so the test
  // waits before reading the list.
  EXPECT_TRUE(page_->drop_list_file(data));
  ASSERT_TRUE(wait_for_list_file());
  ASSERT_EQ(session_->items().size(), market_.size());  // it replaced the list
  EXPECT_EQ(session_->items().row(0).id, market_[0].id);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, q(kListImportedMessage));

  // A file that cannot be read is refused with the reason, as the command does.
  const fs::path bad = dir_ / "bad.txt";
  // A folder named bad.txt cannot be read as a list file. The import fails with a message starting
  // with kListImportFailedMessage, and the list keeps its rows.
  fs::create_directories(bad);
  QMimeData bad_data;
  bad_data.setUrls({QUrl::fromLocalFile(QString::fromStdString(bad.string()))});
  messages_.clear();
  page_->drop_list_file(bad_data);
  ASSERT_TRUE(wait_for_list_file());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].text.startsWith(q(kListImportFailedMessage)))
      << messages_[0].text.toStdString();
  EXPECT_EQ(session_->items().size(), market_.size());

  // Web links are no list file.
  QMimeData links;
  links.setUrls({QUrl(q("http://a.b/list.txt"))});
  // Only local file URLs count as a list file, so a web link is declined with false.
  EXPECT_FALSE(page_->drop_list_file(links));
}

}  // namespace
}  // namespace zantiro::ui
