/*
 * Tests SummaryWindow, the window a finished run shows. show_summary takes a RunSummary and fills
 * the totals labels, the package-status line, the failed-list line and the two failure buttons. It
 * can be called again for a later run, and then replaces what the earlier run showed, including an
 * open failure list. Helpers build summaries: written() for a run whose package was written, and
 * with_failures() adding two failed items and their list file. The failure list window, reached by
 * "查看失败" or show_failures(), holds a table whose selection copy_selection puts on the clipboard.
 * Seams stand in for opening URLs and showing messages, so no browser or dialog is involved.
 */
#include "ui/summary_window.h"

#include <QClipboard>
#include <QFont>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTableWidget>
#include <QUrl>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/run_summary.h"
#include "ui/failure_list_window.h"
#include "ui/message_texts.h"

namespace zantiro::ui {
namespace {

// Label names and texts are Chinese and compared exactly, so literals are decoded as UTF-8.
QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// The "<missing>" text makes an absent label fail its comparison readably instead of dereferencing
// null.
QString label(const SummaryWindow& window, const char* name) {
  const QLabel* found = window.findChild<QLabel*>(q(name));
  return found ? found->text() : QStringLiteral("<missing>");
}

// failed is derived from the other two. For example, written(12, 9) gives failed 3, shown as
// "下载失败： 3".
model::RunSummary written(int total, int succeeded) {
  model::RunSummary summary;
  summary.total = total;
  summary.succeeded = succeeded;
  summary.failed = total - succeeded;
  summary.package_written = true;
  summary.package_path = "/tmp/csv1.csv";
  return summary;
}

TEST(SummaryWindow, ShowsTheTotals) {
  SummaryWindow window;
  window.show_summary(written(12, 9));
  EXPECT_EQ(window.windowTitle(), q("复制完成！"));
  EXPECT_EQ(label(window, "透明标签1"), q("复制已经完成："));
  EXPECT_EQ(label(window, "透明标签4"), q("下载总数： 12"));
  EXPECT_EQ(label(window, "透明标签2"), q("成功下载： 9"));
  EXPECT_EQ(label(window, "透明标签3"), q("下载失败： 3"));
  EXPECT_TRUE(window.isVisible());
  // The window is not modal, so the main window stays usable while it is shown.
  EXPECT_FALSE(window.isModal());
  // With the package written, the status line stays hidden.
  EXPECT_FALSE(window.findChild<QLabel*>(q("数据包状态"))->isVisible());
}

TEST(SummaryWindow, SaysWhenThePackageWasNotWritten) {
  SummaryWindow window;
  model::RunSummary summary = written(4, 4);
  summary.package_written = false;
  summary.error = "disk full";
  summary.rescue_path = "/home/u/.local/share/zantiro/csv1.rescue.csv";
  // The status line names both the error and the rescue file the data went to.
  window.show_summary(summary);
  const QLabel* problem = window.findChild<QLabel*>(q("数据包状态"));
  ASSERT_NE(problem, nullptr);
  EXPECT_TRUE(problem->isVisible());
  EXPECT_TRUE(problem->text().contains(QStringLiteral("disk full")));
  EXPECT_TRUE(problem->text().contains(QString::fromStdString(summary.rescue_path)));

  // The next run wrote its package: the old problem goes.
  window.show_summary(written(2, 1));
  // The same label object is reused, so hiding it is what clears the old problem.
  EXPECT_FALSE(problem->isVisible());
  EXPECT_EQ(label(window, "透明标签3"), q("下载失败： 1"));
}

// A nothing-to-write summary shows its error text as the status, word for word.
TEST(SummaryWindow, NothingNewToWriteIsNoWriteFailure) {
  SummaryWindow window;
  model::RunSummary summary = written(2, 0);
  summary.package_written = false;
  summary.nothing_to_write = true;
  summary.error = "没有新的宝贝下载成功，数据包没有改变";
  window.show_summary(summary);
  EXPECT_EQ(label(window, "数据包状态"), q("没有新的宝贝下载成功，数据包没有改变"));
}

TEST(SummaryWindow, SitsInTheLowerRightCornerOfTheAvailableScreen) {
  SummaryWindow window;
  window.show_summary(written(1, 1));
  const QScreen* screen = window.screen();
  ASSERT_NE(screen, nullptr);
  const QRect available = screen->availableGeometry();
  const QRect frame = window.frameGeometry();
  // 212 by 148 is the smallest size the window takes.
  EXPECT_GE(window.width(), 212);
  EXPECT_GE(window.height(), 148);
  EXPECT_TRUE(available.contains(frame))
      << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  // Near the corner: closer to the right and bottom edges than to the left and top.
  EXPECT_LT(available.right() - frame.right(), frame.left() - available.left());
  EXPECT_LT(available.bottom() - frame.bottom(), frame.top() - available.top());
  // Beyond lying nearer the corner, each edge gap stays within 40 pixels.
  EXPECT_LE(available.right() - frame.right(), 40);
  EXPECT_LE(available.bottom() - frame.bottom(), 40);
}

TEST(SummaryWindow, GrowsWithTheFontSoNoTextIsCut) {
  SummaryWindow window;
  QFont large = window.font();
  // Triple the font size together with six-digit totals forces every label to grow.
  large.setPointSize(large.pointSize() * 3);
  window.setFont(large);
  window.show_summary(written(123456, 123455));
  for (const char* name : {"透明标签1", "透明标签4", "透明标签2", "透明标签3"}) {
    const QLabel* shown = window.findChild<QLabel*>(q(name));
    ASSERT_NE(shown, nullptr) << name;
    // A label narrower than its text's advance would cut it.
    EXPECT_GE(shown->width(), shown->fontMetrics().horizontalAdvance(shown->text())) << name;
  }
  // Growing past the 212-pixel minimum shows that the window itself resized to fit, not just the
  // labels.
  EXPECT_GT(window.width(), 212);
}

// --- failed items: the list file, "查看失败" and "重试失败" -----------------------------------

model::FailedItem failure(const std::string& id, const std::string& name,
                          const std::string& reason) {
  // The item part is built from the name, a fixed price text, an item address carrying the id, and
  // the id, followed by the failure reason.
  return {{name, "9.90", "http://item.taobao.com/item.htm?id=" + id, id}, reason};
}

// A run of three items whose last two failed, as the run reports it.
model::RunSummary with_failures() {
  // written(3, 1) already sets failed to 2, matching the two failures listed.
  model::RunSummary summary = written(3, 1);
  summary.failures = {failure("1002", "连衣裙", "isv.item-not-exist: 宝贝不存在"),
                      failure("1003", "T恤", "超时")};
  summary.failed_list_path = "/tmp/csv1.failed.txt";
  summary.failed_list_exists = true;
  return summary;
}

QPushButton* button(const SummaryWindow& window, const char* name) {
  return window.findChild<QPushButton*>(q(name));
}

struct FailureCase {
  const char* name;
  model::RunSummary summary;
  bool buttons_shown;
  bool retry_enabled;
  const char* list_line;  // what the line under the totals says; "" when hidden
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Each case sets what the failure buttons and the list line should show for one kind of summary.
class SummaryWithFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SummaryWithFailures, OffersTheFailureButtonsOnlyWhenTheyCanWork) {
  const FailureCase& c = GetParam();
  SummaryWindow window;
  window.show_summary(c.summary);
  QPushButton* view = button(window, "查看失败");
  QPushButton* retry = button(window, "重试失败");
  ASSERT_NE(view, nullptr);
  ASSERT_NE(retry, nullptr);
  // Both buttons are shown or hidden together, and only when the summary has failures.
  EXPECT_EQ(view->isVisible(), c.buttons_shown);
  EXPECT_EQ(retry->isVisible(), c.buttons_shown);
  if (c.buttons_shown) {
    EXPECT_TRUE(view->isEnabled());
    EXPECT_EQ(retry->isEnabled(), c.retry_enabled);
  }
  const QLabel* list = window.findChild<QLabel*>(q("失败列表路径"));
  ASSERT_NE(list, nullptr);
  // The list line is visible exactly when the case gives it text.
  EXPECT_EQ(list->isVisible(), *c.list_line != '\0');
  if (*c.list_line != '\0') {
    EXPECT_EQ(list->text(), q(c.list_line));
  }
  // The buttons fit: nothing of their captions is cut.
  for (QPushButton* shown : {view, retry}) {
    if (shown->isVisible()) {
      EXPECT_GE(shown->width(), shown->fontMetrics().horizontalAdvance(shown->text()));
    }
  }
}

// The package was not written, so the retry is disabled even though the list exists.
model::RunSummary package_not_written() {
  model::RunSummary summary = with_failures();
  summary.package_written = false;
  summary.error = "disk full";
  return summary;
}

// Without a list file the retry has nothing to read. The line then says the list was not written
// instead of naming a path.
model::RunSummary list_not_written() {
  model::RunSummary summary = with_failures();
  summary.failed_list_path.clear();
  summary.failed_list_exists = false;
  return summary;
}

// A retry in which every item failed again: the package and the list stand.
model::RunSummary retry_recovered_nothing() {
  // Unlike PackageNotWritten, nothing_to_write keeps the retry enabled, because the earlier
  // package and list still stand.
  model::RunSummary summary = with_failures();
  summary.succeeded = 0;
  summary.failed = 3;
  summary.package_written = false;
  summary.nothing_to_write = true;
  summary.error = "没有新的宝贝下载成功，数据包没有改变";
  return summary;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryWithFailures,
    ::testing::Values(FailureCase{"NoFailure", written(3, 3), false, false, ""},
                      FailureCase{"FailuresAndTheirList", with_failures(), true, true,
                                  "失败列表：/tmp/csv1.failed.txt"},
                      // Nothing to append the retried items to.
                      FailureCase{"PackageNotWritten", package_not_written(), true, false,
                                  "失败列表：/tmp/csv1.failed.txt"},
                      // Nothing for the retry to read.
                      FailureCase{"ListNotWritten", list_not_written(), true, false,
                                  "失败列表文件没有写成"},
                      FailureCase{"RetryRecoveredNothing", retry_recovered_nothing(), true, true,
                                  "失败列表：/tmp/csv1.failed.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SummaryWindow, ViewFailuresListsEachItemWithItsReasonAndTheFile) {
  SummaryWindow window;
  window.show_summary(with_failures());
  // The click opens the list window, which stays non-modal like the summary.
  button(window, "查看失败")->click();
  FailureListWindow& list = window.failure_window();
  ASSERT_TRUE(list.isVisible());
  EXPECT_FALSE(list.isModal());
  QTableWidget& table = list.table();
  // One row is shown per failure, in the summary's order.
  ASSERT_EQ(table.rowCount(), 2);
  const auto text = [&](int row, int column) {
    const QTableWidgetItem* item = table.item(row, column);
    return item ? item->text() : QStringLiteral("<missing>");
  };
  EXPECT_EQ(text(0, FailureListWindow::kIdColumn), q("1002"));
  EXPECT_EQ(text(0, FailureListWindow::kNameColumn), q("连衣裙"));
  EXPECT_EQ(text(0, FailureListWindow::kReasonColumn), q("isv.item-not-exist: 宝贝不存在"));
  EXPECT_EQ(text(1, FailureListWindow::kIdColumn), q("1003"));
  EXPECT_EQ(text(1, FailureListWindow::kReasonColumn), q("超时"));
  EXPECT_TRUE(list.path_text().contains(q("/tmp/csv1.failed.txt")));
  // Shown, not edited: a cell takes no typing.
  EXPECT_FALSE(table.item(0, FailureListWindow::kReasonColumn)->flags() & Qt::ItemIsEditable);

  // The next run without failures: the open list does not keep showing the old ones.
  window.show_summary(written(2, 2));
  // A later run with no failures hides the list.
  EXPECT_FALSE(list.isVisible());
}

// A later run with failures replaces both the rows and the path shown in the open list.
TEST(SummaryWindow, ViewFailuresOfALaterRunShowsThatRunsItemsOnly) {
  SummaryWindow window;
  window.show_summary(with_failures());
  button(window, "查看失败")->click();
  model::RunSummary later = written(1, 0);
  later.failures = {failure("2001", "帽子", "HTTP 502")};
  later.failed_list_path = "/tmp/csv2.failed.txt";
  window.show_summary(later);
  QTableWidget& table = window.failure_window().table();
  ASSERT_EQ(table.rowCount(), 1);
  EXPECT_EQ(table.item(0, FailureListWindow::kIdColumn)->text(), q("2001"));
  EXPECT_TRUE(window.failure_window().path_text().contains(q("/tmp/csv2.failed.txt")));
}

TEST(SummaryWindow, SelectedFailuresCopyAsTabSeparatedLinesInTableOrder) {
  SummaryWindow window;
  model::RunSummary summary = with_failures();
  summary.failures.push_back(failure("1004", "裤子", "no title"));
  window.show_summary(summary);
  // show_failures opens the list without a click on "查看失败".
  window.show_failures();
  FailureListWindow& list = window.failure_window();
  QItemSelectionModel* selection = list.table().selectionModel();
  // Picked bottom-up: the copy still follows the table.
  for (int row : {2, 0}) {
    selection->select(list.table().model()->index(row, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Each selected row becomes one line of id, name and reason joined by tabs, ending in a newline.
  // Rows 0 and 2 therefore copy as the 1002 line and then the 1004 line.
  list.copy_selection();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            q("1002\t连衣裙\tisv.item-not-exist: 宝贝不存在\n1004\t裤子\tno title\n"));

  // Nothing selected: the clipboard keeps what it had.
  selection->clearSelection();
  // A sentinel text on the clipboard shows that copying an empty selection writes nothing.
  QGuiApplication::clipboard()->setText(q("kept"));
  list.copy_selection();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), q("kept"));
}

// The retry sends the package path of the summary shown, here "/tmp/csv1.csv".
TEST(SummaryWindow, RetryAsksForThePackageOfTheSummaryShown) {
  SummaryWindow window;
  std::vector<QString> asked;
  QObject::connect(&window, &SummaryWindow::retryRequested,
                   [&](const QString& package) { asked.push_back(package); });
  window.show_summary(with_failures());
  button(window, "重试失败")->click();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], q("/tmp/csv1.csv"));
}

TEST(SummaryWindow, OpenFolderOpensThePackagesFolderAndTellsWhenNothingCan) {
  SummaryWindow window;
  std::vector<QUrl> opened;
  std::vector<QString> messages;
  bool handled = true;
  window.seams().open_url = [&](const QUrl& url) {
    opened.push_back(url);
    return handled;
  };
  window.seams().show_message = [&](const QString&, const QString& text) {
    messages.push_back(text);
  };
  model::RunSummary summary = written(3, 3);
  // The folder has a space and non-ASCII text in it, so the URL must be built as a local file
  // path, not parsed as text.
  summary.package_path = "/tmp/店铺 1/csv1.csv";
  window.show_summary(summary);
  auto* button = window.findChild<QPushButton*>(q(kOpenFolderCaption));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), q("打开文件夹"));
  EXPECT_TRUE(button->isVisible());
  button->click();
  ASSERT_EQ(opened.size(), 1u);
  // The button opens the package's parent folder, not the package file.
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(q("/tmp/店铺 1")));
  EXPECT_TRUE(messages.empty());

  // When the opener reports failure, the message gives kFolderNotOpenedMessage followed by the
  // folder path, so it can be opened by hand.
  handled = false;
  button->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], q(kFolderNotOpenedMessage) + q("/tmp/店铺 1"));
}

}  // namespace
}  // namespace zantiro::ui
