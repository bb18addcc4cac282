/*
 * Drives the collect page's list commands through its widgets and checks the session's item list,
 * the table view, the count label, the clipboard, the log and the messages and opened addresses
 * the fixture records. Each test starts from a fresh page, fills the list, sets the view's
 * selection or current row, then clicks a button, presses a key, triggers a menu entry or calls a
 * ListCommands method. Import, export and the spreadsheet writer run off the window thread, so
 * tests poll wait_for_list_file or spreadsheet_running before checking. A parameterised suite
 * checks that Ctrl+Z undoes each of three list changes exactly once.
 */
#include "ui/list_commands.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/item_list_model.h"
#include "ui/message_texts.h"
#include "ui/widgets/collect_page_fixture.h"

namespace zantiro::ui {
namespace {

namespace fs = std::filesystem;

// Gives row i the price i + ".00" and the id 1000 + i, which also ends its address; for {"a", "b"}
// row 1 is {"b", "1.00", ...id=1001, "1001"}. Ids never repeat, so these rows hold no duplicates
// by id.
std::vector<model::ItemRow> rows_named(const std::vector<std::string>& names) {
  std::vector<model::ItemRow> rows;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string id = std::to_string(1000 + i);
    rows.push_back(
        {names[i], std::to_string(i) + ".00", "http://a.taobao.com/item.htm?id=" + id, id});
  }
  return rows;
}

// Wraps the page's widgets in accessors and helpers that set the view's selection and current row
// as a user would.
class ListCommandsTest : public CollectPageFixture {
  // Public, so the cases of a table can act through them.
 public:
  using CollectPageFixture::child;
  using CollectPageFixture::dir_;
  using CollectPageFixture::wait_for_list_file;

  // Every test gets a newly made page; a test that needs a second page resets page_ and calls
  // make_page itself.
  void SetUp() override { make_page(); }

  QTableView& view() { return child<QTableView>("超级列表框1"); }
  ListCommands& commands() { return page_->list_commands(); }
  QString count() { return child<QLabel>("透明标签4").text(); }
  // Reads the list in its own order, which a sorted view does not change.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const model::ItemRow& row : session_->items().snapshot()) out.push_back(row.name);
    return out;
  }
  // Appends on the window thread and lets the model catch up.
  void fill(const std::vector<std::string>& list) {
    // The view's model catches up only later, so this waits for its row count; comparing with
    // list.size() assumes the list was empty before the call.
    session_->items().append(rows_named(list));
    ASSERT_TRUE(
        wait_for([&] { return view().model()->rowCount() == static_cast<int>(list.size()); }));
  }
  // Rows are view rows, after any sorting; clearing first makes the selection exactly these rows,
  // in whatever order they are given.
  void select_view_rows(const std::vector<int>& rows) {
    QItemSelectionModel* selection = view().selectionModel();
    selection->clearSelection();
    for (int row : rows) {
      selection->select(view().model()->index(row, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  // NoUpdate moves the current index but leaves the selection as it is, so copy and open can be
  // tested apart from delete.
  void make_current(int row) {
    view().selectionModel()->setCurrentIndex(view().model()->index(row, 0),
                                             QItemSelectionModel::NoUpdate);
  }
};

TEST_F(ListCommandsTest, DeleteRemovesExactlyTheScatteredSelection) {
  // The selected "a" rows lie below an unselected "A": a removal by name
  // (letter case aside) would take "A" instead.
  fill({"A", "b", "a", "c", "a", "d", "e"});
  // Given out of order: removing view rows 2, 4 and 6 from A, b, a, c, a, d, e leaves A, b, c, d.
  select_view_rows({6, 2, 4});
  child<QPushButton>("按钮6").click();
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "b", "c", "d"}));
  EXPECT_EQ(count(), q("4"));
  EXPECT_EQ(view().model()->rowCount(), 4);
  // The view already shows c at row 2, without a wait, so it took the removal at once.
  EXPECT_EQ(view().model()->index(2, 0).data().toString(), q("c"));

  // Nothing selected: nothing goes.
  view().selectionModel()->clearSelection();
  // Called directly, not through the button, so only the empty-selection rule is under test.
  commands().delete_selected();
  EXPECT_EQ(session_->items().size(), 4u);
}

TEST_F(ListCommandsTest, DelKeyDeletesTheSelectedRows) {
  fill({"a", "b", "c"});
  page_->show();
  QApplication::setActiveWindow(page_.get());
  // Key presses reach the view only once the window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(page_.get()));
  view().setFocus();
  select_view_rows({0, 2});
  QTest::keyClick(&view(), Qt::Key_Delete);
  EXPECT_EQ(names(), (std::vector<std::string>{"b"}));
  EXPECT_EQ(count(), q("1"));
}

TEST_F(ListCommandsTest, DeleteAndCurrentRowFollowTheSortedView) {
  fill({"c", "a", "b"});
  // Ascending by name makes the view a, b, c while the list stays c, a, b.
  view().sortByColumn(0, Qt::AscendingOrder);
  ASSERT_EQ(view().model()->index(0, 0).data().toString(), q("a"));
  // The view's order is its own: the list keeps the order the run reads.
  EXPECT_EQ(names(), (std::vector<std::string>{"c", "a", "b"}));
  // View row 2 is "c", which is list row 0: the copy must map the view row back to the list.
  make_current(2);  // "c"
  commands().copy_name();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), q("c"));
  // View row 0 is "a", list row 1; removing it leaves c, b in list order.
  select_view_rows({0});  // "a", list row 1
  commands().delete_selected();
  EXPECT_EQ(names(), (std::vector<std::string>{"c", "b"}));
}

TEST_F(ListCommandsTest, ClearEmptiesListAndCount) {
  fill({"a", "b"});
  // Clicking 按钮7 empties the whole list, selection or not.
  child<QPushButton>("按钮7").click();
  EXPECT_EQ(session_->items().size(), 0u);
  EXPECT_EQ(count(), q("0"));
}

TEST_F(ListCommandsTest, ExportThenImportGivesTheSameRows) {
  // A non-ASCII name checks that the text survives the file unchanged.
  const std::vector<model::ItemRow> rows = rows_named({"连衣裙", "b", "c"});
  session_->items().append(rows);
  const fs::path file = dir_ / "list.txt";
  // Both dialogs are replaced by the same path, so export and import meet in one file.
  commands().seams().choose_export_file = [&] { return QString::fromStdString(file.string()); };
  commands().seams().choose_import_file = [&] { return QString::fromStdString(file.string()); };
  child<QPushButton>("按钮8").click();
  // Export also runs off the window thread; its one message comes when the writer reports.
  ASSERT_TRUE(wait_for_list_file());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].caption, q(kInformationCaption));
  EXPECT_EQ(messages_[0].text, q(kListExportedMessage));

  // Clearing first proves the imported rows come from the file, not from what was left.
  child<QPushButton>("按钮7").click();
  child<QPushButton>("导入列表").click();
  // Read on a thread: the window goes on, and the file's buttons wait for it.
  EXPECT_TRUE(commands().list_file_running());
  // Both file buttons stay disabled while the read runs, so a second import or export cannot start
  // against it.
  EXPECT_FALSE(child<QPushButton>("导入列表").isEnabled());
  EXPECT_FALSE(child<QPushButton>("按钮8").isEnabled());
  ASSERT_TRUE(wait_for_list_file());
  EXPECT_TRUE(child<QPushButton>("导入列表").isEnabled());
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[1].caption, q(kFriendlyNoticeCaption));
  EXPECT_EQ(messages_[1].text, q(kListImportedMessage));
  // Whole rows are compared, so price, address and id come back too, in their order.
  EXPECT_EQ(session_->items().snapshot(), rows);
  EXPECT_EQ(count(), q("3"));
}

TEST_F(ListCommandsTest, CancelledOrEmptyDoesNothing) {
  bool asked = false;
  commands().seams().choose_export_file = [&] {
    asked = true;
    return QString();
  };
  commands().export_list();  // empty list: not even the dialog
  EXPECT_FALSE(asked);
  session_->items().append(rows_named({"a"}));
  commands().export_list();
  EXPECT_TRUE(asked);
  // A cancelled dialog, which returns an empty path, starts no file work and shows no message.
  EXPECT_FALSE(commands().list_file_running());
  commands().seams().choose_import_file = [] { return QString(); };
  commands().import_list();
  EXPECT_EQ(session_->items().size(), 1u);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ListCommandsTest, FailedExportOrImportSaysSoAndKeepsTheList) {
  fill({"a", "b"});
  commands().seams().choose_export_file = [&] {
    // The folder does not exist, so the write fails.
    return QString::fromStdString((dir_ / "no-such-folder" / "x.txt").string());
  };
  commands().export_list();
  ASSERT_TRUE(wait_for_list_file());
  ASSERT_EQ(messages_.size(), 1u);
  // Only the start is fixed: the failure text may carry more after it, printed here if the check
  // fails.
  EXPECT_TRUE(messages_[0].text.startsWith(q(kListExportFailedMessage)))
      << messages_[0].text.toStdString();
  EXPECT_NE(messages_[0].text, q(kListExportedMessage));

  fs::create_directories(dir_ / "a-folder");
  commands().seams().choose_import_file = [&] {
    // A folder given as the file makes the read fail.
    return QString::fromStdString((dir_ / "a-folder").string());
  };
  commands().import_list();
  ASSERT_TRUE(wait_for_list_file());
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_TRUE(messages_[1].text.startsWith(q(kListImportFailedMessage)))
      << messages_[1].text.toStdString();
  // The failed import leaves the earlier rows and the count as they were.
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(count(), q("2"));
}

TEST_F(ListCommandsTest, CopyAndOpenUseTheCurrentRow) {
  fill({"a", "b"});
  // With no current row the clipboard gets an empty text and no page is opened or reported.
  commands().copy_address();  // no current row: an empty text
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
  commands().open_item_page();  // nothing to open
  EXPECT_TRUE(opened_.empty());

  make_current(1);
  commands().copy_address();
  // Row 1 from rows_named has id 1001.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), q("http://a.taobao.com/item.htm?id=1001"));
  commands().copy_name();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), q("b"));
  commands().open_item_page();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], QUrl(q("http://a.taobao.com/item.htm?id=1001")));
  EXPECT_TRUE(messages_.empty());

  // No program takes the address: the seller learns it, with the address.
  commands().seams().open_url = [](const QUrl&) { return false; };
  commands().open_item_page();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].caption, q(kNoticeCaption));
  EXPECT_EQ(messages_[0].text,
            q(kItemPageNotOpenedMessage) + q("http://a.taobao.com/item.htm?id=1001"));
}

TEST_F(ListCommandsTest, SpreadsheetIsWrittenOffTheWindowThreadThenOpens) {
  fill({"a", "b"});
  // The call returns before the file is written; the writer works on another thread.
  commands().spreadsheet_export();
  // Back at once: the file is opened when its writer reports, through the
  // event loop, and a second request meanwhile starts no second writer.
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(commands().spreadsheet_running());
  commands().spreadsheet_export();
  // processEvents then delivers the writer's report, which is what opens the file.
  ASSERT_TRUE(wait_for([&] { return !commands().spreadsheet_running(); }));
  QCoreApplication::processEvents();
  ASSERT_EQ(opened_.size(), 1u);
  const fs::path file = opened_[0].toLocalFile().toStdString();
  // The spreadsheet goes into the session's cache folder.
  EXPECT_EQ(file.parent_path(), session_->folders().cache_dir);
  EXPECT_EQ(file.extension(), ".xlsx");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(messages_.empty());

  // No program for the file: the user learns where it is.
  commands().seams().open_url = [](const QUrl&) { return false; };
  commands().spreadsheet_export();
  ASSERT_TRUE(wait_for([&] { return !commands().spreadsheet_running(); }));
  ASSERT_EQ(messages_.size(), 1u);
  // On failure to open, the message names the file's full path.
  EXPECT_TRUE(messages_[0].text.contains(QString::fromStdString(file.string())));
}

TEST_F(ListCommandsTest, ListMenuEntriesInOrderAndExportEntryExports) {
  QMenu& menu = commands().list_menu();
  EXPECT_EQ(menu.title(), q("列表菜单"));
  QStringList texts;
  // Separators show as "-" so their places are checked along with the entries.
  for (QAction* action : menu.actions()) texts << (action->isSeparator() ? q("-") : action->text());
  EXPECT_EQ(texts, (QStringList{q("导出宝贝列表"), q("用IE打开宝贝链接"), q("用EXCEL打开宝贝列表"),
                                q("-"), q("复制宝贝地址"), q("复制宝贝名称"), q("删除选中宝贝"),
                                q("去除重复宝贝"), q("撤销"), q("-")}));
  fill({"a", "b", "c"});
  bool asked = false;
  commands().seams().choose_export_file = [&] {
    asked = true;
    return QString();
  };
  // Entry 0 runs the export; the dialog seam proves it was asked for.
  menu.actions()[0]->trigger();
  EXPECT_TRUE(asked);
  select_view_rows({1});
  // Index 6 counts the separator at 3, so this is the seventh entry, which deletes view row 1,
  // "b".
  menu.actions()[6]->trigger();
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(ListCommandsTest, RemovingDuplicatesKeepsTheFirstRowOfEachIdInListOrderAndLogsTheCount) {
  // Ids 7 and 8 come back; the view is sorted so that the later copies
  // stand above the first ones: "first" is the list's order, not the view's.
  const std::vector<std::pair<std::string, std::string>> named_ids = {
      {"a", "7"}, {"b", "8"}, {"c", "7"}, {"d", "9"}, {"e", "8"}, {"f", "7"}};
  std::vector<model::ItemRow> rows;
  for (const auto& [name, id] : named_ids)
    rows.push_back({name, "1.00", "http://a.taobao.com/item.htm?id=" + id, id});
  // Ids 7, 8, 7, 9, 8, 7: keeping the first of each in list order leaves a (7), b (8), d (9) and
  // drops c, e, f, so 3 go.
  session_->items().append(rows);
  ASSERT_TRUE(wait_for([&] { return view().model()->rowCount() == 6; }));
  // Descending by name shows f, e, d, c, b, a: later copies stand above the first ones.
  view().sortByColumn(0, Qt::DescendingOrder);

  QAction* entry = nullptr;
  for (QAction* action : commands().list_menu().actions()) {
    // Found by its text, not its index, so the test holds if entries move.
    if (action->text() == q("去除重复宝贝")) entry = action;
  }
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(count(), q("3"));
  EXPECT_EQ(view().model()->rowCount(), 3);
  EXPECT_TRUE(page_->log_view().toPlainText().contains(q("删除了 3 个重复的宝贝")))
      << page_->log_view().toPlainText().toStdString();

  // A list without duplicates stays as it is, and the log says none went.
  entry->trigger();
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_TRUE(page_->log_view().toPlainText().contains(q("删除了 0 个重复的宝贝")));
}

// --- the model under appends from other threads -----------------------------------------

TEST_F(ListCommandsTest, AppendsFromAnotherThreadArriveAndTheCountFollows) {
  int inserts = 0;
  // Counts the model's insert signals, to compare with the number of appends.
  QObject::connect(&page_->item_model(), &QAbstractItemModel::rowsInserted,
                   [&inserts] { ++inserts; });
  constexpr int kChunks = 200;
  constexpr int kRowsPerChunk = 25;
  // Appends 200 chunks of 25 rows, ids 0 to 4999, while the window thread works.
  std::thread crawler([this] {
    for (int chunk = 0; chunk < kChunks; ++chunk) {
      std::vector<model::ItemRow> rows;
      for (int i = 0; i < kRowsPerChunk; ++i) {
        const std::string id = std::to_string(chunk * kRowsPerChunk + i);
        rows.push_back({"item " + id, "", "http://a.taobao.com/item.htm?id=" + id, id});
      }
      session_->items().append(std::move(rows));
    }
  });
  // The window thread deletes and reads while the rows come in.
  ASSERT_TRUE(wait_for([&] { return view().model()->rowCount() > 0; }));
  // One row is deleted while rows may still be arriving, so the model must handle a removal
  // between appends.
  select_view_rows({0});
  commands().delete_selected();
  crawler.join();
  // 200 × 25 = 5000 rows minus the one deleted is 4999.
  const int total = kChunks * kRowsPerChunk - 1;
  ASSERT_TRUE(wait_for([&] { return count() == QString::number(total); }));
  EXPECT_EQ(view().model()->rowCount(), total);
  // The view is unsorted, so its last row holds the last appended id, 4999, in column 3.
  EXPECT_EQ(view().model()->index(total - 1, 3).data().toString(),
            QString::number(kChunks * kRowsPerChunk - 1));
  // Bursts are coalesced: far fewer inserts than appends.
  EXPECT_LT(inserts, kChunks);
}

// --- column widths and sort order are remembered --------------------------------------------

TEST_F(ListCommandsTest, ColumnWidthsAndSortOrderComeBack) {
  // The name takes what the others leave; their widths are the user's.
  view().horizontalHeader()->resizeSection(3, 123);
  view().sortByColumn(3, Qt::DescendingOrder);
  // Destroying the page saves the header state; make_page reads it back.
  page_.reset();
  make_page();
  EXPECT_EQ(view().horizontalHeader()->sectionSize(3), 123);
  EXPECT_EQ(view().horizontalHeader()->sortIndicatorSection(), 3);
  EXPECT_EQ(view().horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
  // The header state goes to window.ini under the config folder, not into the options file.
  EXPECT_TRUE(fs::exists(session_->folders().config_dir / "window.ini"));
  EXPECT_FALSE(fs::exists(session_->options_file()));
}

// --- 撤销 ------------------------------------------------------------------------------

struct UndoCase {
  // Names the case in test output, through PrintTo and the suite's name generator.
  const char* name;
  // What the seller does to the list {"a", "b", "c", "d"} through the page.
  std::function<void(ListCommandsTest&)> change;
  // The names expected once the change is done, before undo.
  std::vector<std::string> after;
};

// Makes gtest print a failing case by its name instead of its bytes.
void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.name; }

class ListCommandsUndo : public ListCommandsTest,
                         public ::testing::WithParamInterface<UndoCase> {};

TEST_P(ListCommandsUndo, CtrlZPutsTheListBackOnceAndTheMenuEntryTells) {
  const UndoCase& c = GetParam();
  fill({"a", "b", "c", "d"});
  page_->show();
  QApplication::setActiveWindow(page_.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(page_.get()));
  // The page is active first, so the shortcut later reaches it.
  c.change(*this);
  ASSERT_EQ(names(), c.after);

  QMenu& menu = commands().list_menu();
  // Emitting aboutToShow makes the menu refresh the undo entry's state, as opening it would.
  emit menu.aboutToShow();
  EXPECT_TRUE(commands().undo_action().isEnabled());
  emit menu.aboutToHide();
  // The button that made the change has the focus, not the list.
  QTest::keyClick(page_.get(), Qt::Key_Z, Qt::ControlModifier);
  // One Ctrl+Z restores the list, the count and the view.
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(count(), q("4"));
  EXPECT_EQ(view().model()->rowCount(), 4);

  // Once: the entry is greyed out and the key does nothing more.
  emit menu.aboutToShow();
  EXPECT_FALSE(commands().undo_action().isEnabled());
  emit menu.aboutToHide();
  QTest::keyClick(page_.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ListCommandsUndo,
    ::testing::Values(UndoCase{"Delete",
                               [](ListCommandsTest& t) {
                                 t.select_view_rows({0, 2});
                                 t.child<QPushButton>("按钮6").click();
                               },
                               {"b", "d"}},
                      UndoCase{"Clear",
                               [](ListCommandsTest& t) { t.child<QPushButton>("按钮7").click(); },
                               {}},
                      UndoCase{"ImportReplacingTheList",
                               [](ListCommandsTest& t) {
                                 // Writes its own two-row file, then imports it, so the list is
                                 // replaced by x, y.
                                 const fs::path file = t.dir_ / "other.txt";
                                 ASSERT_TRUE(
                                     store::export_item_list(file, rows_named({"x", "y"})).ok());
                                 t.commands().seams().choose_import_file = [file] {
                                   return QString::fromStdString(file.string());
                                 };
                                 t.child<QPushButton>("导入列表").click();
                                 ASSERT_TRUE(t.wait_for_list_file());
                               },
                               {"x", "y"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::ui
