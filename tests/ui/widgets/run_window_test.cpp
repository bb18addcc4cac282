// The main window end to end against a sandbox marketplace: a shop added in
// shop mode, its crawl waited for, a run started from the collect page, and
// its end seen where the user sees it: the summary window, the buttons, the
// status bar and the package on disk.

#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ui/main_window.h"
#include "ui/message_texts.h"
#include "ui/summary_window.h"
#include "ui/widgets/collect_page_fixture.h"

namespace zantiro::ui {
namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

}  // namespace
}  // namespace zantiro::ui
