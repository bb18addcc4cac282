// The main window end to end against a sandbox marketplace: a shop added in
// shop mode, its crawl waited for, a run started from the collect page, and
// its end seen where the user sees it: the summary window, the buttons, the
// status bar and the package on disk.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <charconv>
#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "text/text_codec.h"
#include "ui/main_window.h"
#include "ui/message_texts.h"
#include "ui/summary_window.h"
#include "ui/widgets/collect_page_fixture.h"

namespace zantiro::ui {
namespace {

namespace fs = std::filesystem;

class RunWindowFixture : public CollectPageFixture {
 protected:
  void TearDown() override {
    window_.reset();
    CollectPageFixture::TearDown();
  }

  // The session, the main window over it, and its collect page's seams.
  void make_window() {
    make_page();
    page_.reset();  // the window makes its own page
    window_ = std::make_unique<MainWindow>(*session_, bridge_);
    window_->set_tray_check([] { return false; });
    collect_ = static_cast<CollectPage*>(window_->page(MainWindow::Page::collect));
    collect_->seams().show_message = [this](const QString& caption, const QString& text) {
      messages_.push_back({caption, text});
    };
    answer_resume_questions(*collect_);
    window_->show();
  }

  // Shop mode with the sandbox's only shop in the box, added, crawled;
  // returns the rows the crawl found.
  int add_the_shop() {
    window_->command(CollectModePresenter::kShopButton);
    collect_->set_address(
        QString::fromStdString("http://shop1.localhost:" + std::to_string(sandbox_->port()) + "/"));
    button("添加到列表").click();
    const bool crawled = wait_for([&] {
      return !session_->crawl().running() &&
             label("透明标签4") == QString::number(session_->items().size());
    });
    EXPECT_TRUE(crawled) << collect_->log_view().toPlainText().toStdString();
    return static_cast<int>(session_->items().size());
  }

  void choose_save_path(const fs::path& path) {
    collect_->seams().choose_save_path = [path] { return QString::fromStdString(path.string()); };
    button("更改").click();
  }

  QPushButton& button(const char* name) {
    QPushButton* found = collect_->findChild<QPushButton*>(q(name));
    if (found == nullptr) throw std::runtime_error(std::string("no button ") + name);
    return *found;
  }
  QString label(const char* name) const {
    const QLabel* found = collect_->findChild<QLabel*>(q(name));
    return found ? found->text() : QStringLiteral("<missing>");
  }
  QString summary_label(const char* name) const {
    const QLabel* found = collect_->summary_window().findChild<QLabel*>(q(name));
    return found ? found->text() : QStringLiteral("<missing>");
  }

  std::unique_ptr<MainWindow> window_;
  CollectPage* collect_ = nullptr;
};

// What lies at the package's path before the run, and what the end shows.
struct EndCase {
  const char* name;
  bool directory_in_the_way;  // the package cannot be written
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class RunToItsEnd : public RunWindowFixture, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RunToItsEnd, OpensTheSummaryWithTheTotalsAndPutsTheButtonsBack) {
  start_market(12, {"--shops", "1", "--latency-ms", "20"});
  make_window();
  ASSERT_TRUE(session_->load_credentials().ok());
  const int items = add_the_shop();
  ASSERT_GT(items, 5);

  const fs::path package = dir_ / "out" / "shop1.csv";
  if (GetParam().directory_in_the_way) fs::create_directories(package);
  choose_save_path(package);
  std::vector<std::pair<int, int>> progress;
  QObject::connect(collect_, &CollectPage::runProgress,
                   [&](int done, int total) { progress.emplace_back(done, total); });
  button("开始").click();
  ASSERT_FALSE(button("开始").isEnabled());
  SummaryWindow& summary = collect_->summary_window();
  ASSERT_TRUE(wait_for([&] { return summary.isVisible(); }, std::chrono::seconds(120)));

  EXPECT_TRUE(messages_.empty());
  EXPECT_FALSE(summary.isModal());
  EXPECT_EQ(summary_label("透明标签4"), q("下载总数： ") + QString::number(items));
  EXPECT_EQ(summary_label("透明标签2"), q("成功下载： ") + QString::number(items));
  EXPECT_EQ(summary_label("透明标签3"), q("下载失败： 0"));
  // The summary opens after the last item and the buttons come back with it.
  EXPECT_TRUE(button("开始").isEnabled());
  EXPECT_FALSE(button("暂停按钮").isEnabled());
  EXPECT_FALSE(button("停止按钮").isEnabled());
  EXPECT_TRUE(button("pms").isHidden());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), std::make_pair(0, items));
  EXPECT_EQ(progress.back(), std::make_pair(items, items));
  EXPECT_EQ(window_->progress_text(), QStringLiteral("%1 / %1").arg(items));

  const QLabel* problem = summary.findChild<QLabel*>(q("数据包状态"));
  ASSERT_NE(problem, nullptr);
  const QString log = collect_->log_view().toPlainText();
  if (GetParam().directory_in_the_way) {
    EXPECT_TRUE(problem->isVisible());
    EXPECT_FALSE(log.contains(q("文件写成功！")));
  } else {
    EXPECT_FALSE(problem->isVisible());
    // The end's lines are in the box before the summary opens.
    EXPECT_TRUE(log.contains(q("文件写成功！")));
    const std::string written = file_bytes(package);
    for (const model::ItemRow& row : session_->items().snapshot()) {
      EXPECT_NE(written.find(row.id), std::string::npos) << row.id;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunToItsEnd,
                         ::testing::Values(EndCase{"PackageWritten", false},
                                           EndCase{"PackageCannotBeWritten", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A price as the price factor writes it: `percent` per cent of it, in up to
// 13 significant digits.
std::string scaled_price(const std::string& price, double percent) {
  const double scaled = std::stod(price) * percent / 100.0;
  char buffer[64] = {};
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, scaled, std::chars_format::general, 13).ptr;
  return std::string(buffer, end);
}

// The package's line of each item id (ids stand between commas in a line).
std::string line_of(const std::string& package, const std::string& id) {
  std::istringstream lines(package);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("," + id + ",") != std::string::npos) return line;
  }
  return {};
}

TEST_F(RunWindowFixture, PriceFactorChangedDuringTheRunReachesTheItemsThatFollow) {
  constexpr int kItems = 30;
  start_market(kItems, {"--latency-ms", "60"});
  make_window();
  ASSERT_TRUE(session_->load_credentials().ok());
  ASSERT_TRUE(session_->items().import_file(dir_ / "all.txt").ok());
  const fs::path package = dir_ / "out" / "prices.csv";
  choose_save_path(package);
  std::set<int> finished;
  QObject::connect(&bridge_, &SessionBridge::itemFinished,
                   [&](int index, bool, int, int) { finished.insert(index); });

  button("开始").click();
  ASSERT_TRUE(wait_for([&] { return finished.size() >= 3; }));
  button("暂停按钮").click();
  // Paused: no item finishes any more; the ones already reported are in.
  QCoreApplication::processEvents();
  const std::set<int> before = finished;
  // Workers take the next item as soon as one is done: at most five more
  // were taken before the pause, and five more may wait at its door.
  const int taken_bound = static_cast<int>(before.size()) + 10;
  ASSERT_LT(taken_bound, kItems);

  QWidget& settings = *window_->page(MainWindow::Page::settings);
  settings.findChild<QLineEdit*>(q("编辑框4"))->setText(QStringLiteral("1000"));
  QCheckBox* adjust = settings.findChild<QCheckBox*>(q("选择框1"));
  ASSERT_FALSE(adjust->isChecked());
  adjust->click();
  button("暂停按钮").click();
  ASSERT_TRUE(
      wait_for([&] { return collect_->summary_window().isVisible(); }, std::chrono::seconds(120)));

  const std::string written = text::gbk_to_utf8(file_bytes(package));
  const std::vector<model::ItemRow> rows = session_->items().snapshot();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kItems));
  int checked_after = 0;
  for (int index = 1; index <= kItems; ++index) {
    const model::ItemRow& row = rows[static_cast<std::size_t>(index - 1)];
    const std::string line = line_of(written, row.id);
    ASSERT_FALSE(line.empty()) << row.id;
    const std::string original = "," + row.price + ",";
    const std::string tenfold = "," + scaled_price(row.price, 1000) + ",";
    if (before.count(index) != 0) {
      EXPECT_NE(line.find(original), std::string::npos) << index << ": " << line;
      EXPECT_EQ(line.find(tenfold), std::string::npos) << index << ": " << line;
    } else if (index > taken_bound) {
      EXPECT_NE(line.find(tenfold), std::string::npos) << index << ": " << line;
      ++checked_after;
    }
  }
  EXPECT_GT(checked_after, 0);
}

}  // namespace
}  // namespace zantiro::ui
