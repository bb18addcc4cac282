// The collect page's second chances against a real sandbox marketplace:
// "重试失败" from the summary window once the marketplace answers again, and
// the question about a run that never wrote its package, asked by the start
// button and by the start of the program, with each answer carried out by
// the session call it stands for.

#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ui/failure_list_window.h"
#include "ui/summary_window.h"
#include "ui/widgets/collect_page_fixture.h"

namespace zantiro::ui {
namespace {

namespace fs = std::filesystem;

// How often an item's id stands as a field of its own in the package.
int occurrences(const std::string& package, const std::string& id) {
  const std::string field = "," + id + ",";
  int found = 0;
  for (std::size_t at = package.find(field); at != std::string::npos;
       at = package.find(field, at + 1)) {
    ++found;
  }
  return found;
}

class SecondChanceFixture : public CollectPageFixture {
 protected:
  fs::path package() const { return dir_ / "out" / "shop.csv"; }

  // make_page(), with package() chosen as the save path unless the box is
  // to keep the start's own path.
  void make_answering_page(bool choose_package = true) {
    make_page();
    if (choose_package) {
      page_->seams().choose_save_path = [this] {
        return QString::fromStdString(package().string());
      };
      page_->change_save_path();
    }
    ASSERT_TRUE(session_->load_credentials().ok());
  }

  // The program ends and starts again over the same folders.
  void restart() {
    page_.reset();
    session_.reset();
    make_answering_page(false);
  }

  bool wait_for_end(std::chrono::seconds limit = std::chrono::seconds(120)) {
    return wait_for([&] { return page_->run_state() == CollectPage::RunState::idle; }, limit);
  }

  void expect_every_market_item_once() {
    const std::string written = file_bytes(package());
    for (const model::ItemRow& row : market_) {
      EXPECT_EQ(occurrences(written, row.id), 1) << row.id;
    }
  }
};

// --- retry ------------------------------------------------------------------------------

TEST_F(SecondChanceFixture, RetryFromTheSummaryCollectsTheFailedItemsIntoTheSamePackage) {
  constexpr int kItems = 16;
  start_market(kItems, {"--missing-rate", "0.4"});
  const int port = sandbox_->port();
  make_answering_page();
  ASSERT_TRUE(session_->items().import_file(dir_ / "all.txt").ok());
  page_->start_run();
  SummaryWindow& summary = page_->summary_window();
  ASSERT_TRUE(wait_for([&] { return summary.isVisible(); }, std::chrono::seconds(120)));
  ASSERT_TRUE(wait_for_end());

  const model::RunSummary first = session_->run_summary();
  ASSERT_GT(first.failed, 0) << "the fault switch failed no item";
  ASSERT_LT(first.failed, kItems);
  QPushButton* view = summary.findChild<QPushButton*>(q("查看失败"));
  QPushButton* retry = summary.findChild<QPushButton*>(q("重试失败"));
  ASSERT_NE(view, nullptr);
  ASSERT_NE(retry, nullptr);
  ASSERT_TRUE(view->isVisible());
  ASSERT_TRUE(retry->isVisible());
  ASSERT_TRUE(retry->isEnabled());

  // Each failed item is listed with a reason, next to the file's path.
  view->click();
  FailureListWindow& list = summary.failure_window();
  ASSERT_TRUE(list.isVisible());
  ASSERT_EQ(list.table().rowCount(), first.failed);
  for (int row = 0; row < first.failed; ++row) {
    EXPECT_FALSE(list.table().item(row, FailureListWindow::kReasonColumn)->text().isEmpty()) << row;
  }
  const fs::path failed_list = session::Session::failed_list_path(package());
  EXPECT_TRUE(fs::exists(failed_list));
  EXPECT_TRUE(list.path_text().contains(QString::fromStdString(failed_list.string())));

  // The marketplace answers every item again, at the same address.
  sandbox_.reset();
  start_market(kItems, {"--port", std::to_string(port), "--latency-ms", "50"});
  ASSERT_EQ(sandbox_->port(), port);

  retry->click();
  // The package is read off the window thread; meanwhile the page says so.
  EXPECT_EQ(page_->run_state(), CollectPage::RunState::preparing);
  ASSERT_TRUE(wait_for_start());
  ASSERT_EQ(page_->run_state(), CollectPage::RunState::running)
      << [&] { return messages_.empty() ? std::string() : messages_.back().text.toStdString(); }();
  EXPECT_FALSE(summary.isVisible());
  ASSERT_TRUE(wait_for([&] { return summary.isVisible(); }, std::chrono::seconds(120)));
  ASSERT_TRUE(wait_for_end());
  const model::RunSummary second = session_->run_summary();
  EXPECT_EQ(second.total, first.failed);
  EXPECT_EQ(second.failed, 0);
  EXPECT_FALSE(retry->isVisible());
  EXPECT_FALSE(fs::exists(failed_list));
  expect_every_market_item_once();
}

// --- the unfinished run -----------------------------------------------------------------

enum class Asker { start_button, program_start };

struct ResumeCase {
  const char* name;
  Asker asker;
  CollectPage::ResumeAnswer answer;
};

void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

class UnfinishedRun : public SecondChanceFixture, public ::testing::WithParamInterface<ResumeCase> {
 protected:
  static constexpr int kItems = 30;
  // Rows the user keeps in the list after the stop: fewer than the journal's.
  static constexpr std::size_t kKeptRows = 2;

  // A run of the whole market stopped after a few items: its journal stays.
  void leave_unfinished_run() {
    start_market(kItems, {"--latency-ms", "100"});
    make_answering_page();
    ASSERT_TRUE(session_->items().import_file(dir_ / "all.txt").ok());
    int finished = 0;
    const auto counting =
        QObject::connect(&bridge_, &SessionBridge::itemFinished, [&finished] { ++finished; });
    page_->start_run();
    ASSERT_TRUE(wait_for_start());
    ASSERT_EQ(page_->run_state(), CollectPage::RunState::running);
    ASSERT_TRUE(wait_for([&] { return finished >= 3; }));
    page_->stop_run();
    ASSERT_TRUE(wait_for_end());
    QObject::disconnect(counting);
    EXPECT_TRUE(resume_questions_.empty()) << "a fresh path has nothing to resume";
    ASSERT_TRUE(session_->unfinished_run(package()).has_value());
  }
};

TEST_P(UnfinishedRun, EachAnswerDoesWhatItSays) {
  const ResumeCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(leave_unfinished_run());
  const session::UnfinishedRun left = *session_->unfinished_run(package());
  EXPECT_EQ(left.total, kItems);
  EXPECT_GE(left.done, 3);
  EXPECT_LT(left.done, kItems);

  resume_answer_ = c.answer;
  if (c.asker == Asker::program_start) {
    ASSERT_NO_FATAL_FAILURE(restart());
    // The box holds another path; the question is about the last run's.
    page_->seams().choose_save_path = [this] {
      return QString::fromStdString((dir_ / "other.csv").string());
    };
    page_->change_save_path();
    ASSERT_NE(child<QLineEdit>("编辑框3").text(), QString::fromStdString(package().string()));
    EXPECT_TRUE(page_->offer_unfinished_run());
  } else {
    // The user trimmed the list meanwhile: a fresh start takes the list as it is now.
    std::vector<model::ItemRow> kept(market_.begin(), market_.begin() + kKeptRows);
    session_->items().clear();
    session_->items().append(kept);
    page_->start_run();
  }
  // The journal is read off the window thread; meanwhile the page says so.
  EXPECT_EQ(page_->run_state(), CollectPage::RunState::preparing);
  ASSERT_TRUE(wait_for_start());

  ASSERT_EQ(resume_questions_.size(), 1u);
  EXPECT_EQ(resume_questions_[0].package_path, package());
  EXPECT_EQ(resume_questions_[0].done, left.done);
  EXPECT_EQ(resume_questions_[0].total, kItems);

  switch (c.answer) {
    case CollectPage::ResumeAnswer::resume:
      // The journal's list and path; only the items it lacks are fetched.
      ASSERT_EQ(page_->run_state(), CollectPage::RunState::running);
      EXPECT_EQ(child<QLineEdit>("编辑框3").text(), QString::fromStdString(package().string()));
      EXPECT_EQ(session_->items().size(), static_cast<std::size_t>(kItems));
      ASSERT_TRUE(wait_for_end());
      EXPECT_TRUE(session_->run_summary().package_written) << session_->run_summary().error;
      expect_every_market_item_once();
      EXPECT_FALSE(session_->unfinished_run(package()).has_value());
      break;
    case CollectPage::ResumeAnswer::start_afresh:
      if (c.asker == Asker::program_start) {
        // Only the leftovers go; nothing starts.
        EXPECT_EQ(page_->run_state(), CollectPage::RunState::idle);
        EXPECT_FALSE(session_->unfinished_run(package()).has_value());
      } else {
        ASSERT_EQ(page_->run_state(), CollectPage::RunState::running);
        ASSERT_TRUE(wait_for_end());
        const model::RunSummary fresh = session_->run_summary();
        EXPECT_EQ(fresh.total, static_cast<int>(kKeptRows));
        EXPECT_EQ(fresh.succeeded, static_cast<int>(kKeptRows));
        const std::string written = file_bytes(package());
        for (std::size_t i = 0; i < market_.size(); ++i) {
          EXPECT_EQ(occurrences(written, market_[i].id), i < kKeptRows ? 1 : 0) << market_[i].id;
        }
      }
      break;
    case CollectPage::ResumeAnswer::cancel: {
      EXPECT_EQ(page_->run_state(), CollectPage::RunState::idle);
      EXPECT_FALSE(session_->run().running());
      const std::optional<session::UnfinishedRun> kept = session_->unfinished_run(package());
      ASSERT_TRUE(kept.has_value());
      EXPECT_EQ(kept->done, left.done);
      EXPECT_FALSE(fs::exists(package()));
      break;
    }
  }
  EXPECT_TRUE(messages_.empty()) << messages_.front().text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnfinishedRun,
    ::testing::Values(
        ResumeCase{"StartButtonResume", Asker::start_button, CollectPage::ResumeAnswer::resume},
        ResumeCase{"StartButtonStartAfresh", Asker::start_button,
                   CollectPage::ResumeAnswer::start_afresh},
        ResumeCase{"StartButtonCancel", Asker::start_button, CollectPage::ResumeAnswer::cancel},
        ResumeCase{"ProgramStartResume", Asker::program_start, CollectPage::ResumeAnswer::resume},
        ResumeCase{"ProgramStartStartAfresh", Asker::program_start,
                   CollectPage::ResumeAnswer::start_afresh},
        ResumeCase{"ProgramStartCancel", Asker::program_start, CollectPage::ResumeAnswer::cancel}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::ui
