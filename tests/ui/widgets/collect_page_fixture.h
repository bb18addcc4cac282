#pragma once
// A collect page over a real session in a portable program folder, for the
// widget tests of the page and the list commands. With start_market() the
// session's endpoints point at a real sandbox on loopback.

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_bytes.h"
#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "common/timing.h"
#include "session/session.h"
#include "store/item_list_file.h"
#include "ui/collect_page.h"
#include "ui/session_bridge.h"

namespace zantiro::ui {

inline QString q(const char* utf8) { return QString::fromUtf8(utf8); }

using testing::file_bytes;

// What the page's seams saw.
struct Message {
  QString caption;
  QString text;
};

class CollectPageFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    page_.reset();
    session_.reset();
  }

  std::filesystem::path program_dir() const { return dir_ / "app"; }
  std::filesystem::path options_dir() const { return program_dir() / "options"; }

  // A sandbox with `items` items and the server.ini that points at it.
  void start_market(int items, std::vector<std::string> extra = {}) {
    std::filesystem::create_directories(options_dir());
    std::vector<std::string> args = {"--items",
                                     std::to_string(items),
                                     "--write-server-ini",
                                     (options_dir() / "server.ini").string(),
                                     "--write-list",
                                     (dir_ / "all.txt").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    sandbox_ = std::make_unique<testing::SandboxProcess>(args);
    const store::ItemListImport market = store::import_item_list(dir_ / "all.txt");
    ASSERT_TRUE(market.ok()) << market.error;
    market_ = market.rows;
  }

  // The session (started up) and its page; the page's seams record.
  void make_page() {
    std::filesystem::create_directories(options_dir());
    session::SessionOptions options;
    options.program_dir = program_dir();
    options.environment.home = (dir_ / "home").string();
    options.request_timeout_seconds = 30;
    session_ = std::make_unique<session::Session>(options, &bridge_);
    const session::StartupResult started = session_->start_up();
    ASSERT_TRUE(started.ok()) << started.error;
    page_ = std::make_unique<CollectPage>(*session_, bridge_);
    page_->seams().show_message = [this](const QString& caption, const QString& text) {
      messages_.push_back({caption, text});
    };
    ListCommands::Seams& list = page_->list_commands().seams();
    list.show_message = [this](const QString& caption, const QString& text, bool) {
      messages_.push_back({caption, text});
    };
    list.open_url = [this](const QUrl& url) {
      opened_.push_back(url);
      return true;
    };
    answer_resume_questions(*page_);
  }

  // A test never waits on a modal box: the questions about an unfinished
  // run and about a package that is there are recorded and answered with
  // resume_answer_ and replace_answer_.
  void answer_resume_questions(CollectPage& page) {
    page.seams().ask_resume = [this](const session::UnfinishedRun& unfinished) {
      resume_questions_.push_back(unfinished);
      return resume_answer_;
    };
    page.seams().ask_replace = [this](const QString& package_path) {
      replace_questions_.push_back(package_path);
      return replace_answer_;
    };
  }

  // The start button's (or a retry's) file work is done: the run started or
  // was refused.
  // An item-list file is read or written on a thread; its message comes after.
  bool wait_for_list_file() {
    return wait_for([&] { return !page_->list_commands().list_file_running(); });
  }
  bool wait_for_start() {
    return wait_for([&] { return page_->run_state() != CollectPage::RunState::preparing; });
  }

  template <class W>
  W& child(const char* name) {
    W* widget = page_->findChild<W*>(q(name));
    if (widget == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *widget;
  }

  // Runs the event loop until `condition` holds or a wide bound passes.
  template <class Condition>
  bool wait_for(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return QTest::qWaitFor(condition, static_cast<int>(testing::scaled(limit).count()));
  }

  std::string item_address(const model::ItemRow& row) const {
    return "http://" + sandbox_->host() + "/item.htm?id=" + row.id;
  }

  testing::TempDir dir_{"zantiro-collect-page"};
  std::unique_ptr<testing::SandboxProcess> sandbox_;
  std::vector<model::ItemRow> market_;
  SessionBridge bridge_;
  std::unique_ptr<session::Session> session_;
  std::unique_ptr<CollectPage> page_;
  std::vector<Message> messages_;
  std::vector<QUrl> opened_;
  // A second run to the same path after a stop starts afresh, as it did
  // before runs could be resumed.
  CollectPage::ResumeAnswer resume_answer_ = CollectPage::ResumeAnswer::start_afresh;
  std::vector<session::UnfinishedRun> resume_questions_;
  CollectPage::ReplaceAnswer replace_answer_ = CollectPage::ReplaceAnswer::replace;
  std::vector<QString> replace_questions_;
};

}  // namespace zantiro::ui
