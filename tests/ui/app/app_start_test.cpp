// The start of the window program, in one process: the splash's steps, the
// credential fetch off the window thread, the end without a window when no
// credential comes, the window with its tray and kept geometry when they do.

#include "ui/app_start.h"

#include <QLabel>
#include <QLineEdit>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "common/timing.h"
#include "store/endpoints_file.h"
#include "ui/main_window.h"
#include "ui/session_bridge.h"
#include "ui/splash_window.h"
#include "ui/tray_icon.h"

namespace zantiro::ui {
namespace {

using namespace std::chrono_literals;

// One box the start asked for, recorded by the show_message seam so that no modal box blocks the
// test. The caption, text and detail are kept apart so that each can be checked on its own.
struct Message {
  QString caption;
  QString text;
  QString detail;
};

// These are the splash statuses in the order a start sets them, and a failed fetch adds kFailed
// after kLoading. Tests compare the whole recorded sequence, so an extra, missing or reordered
// status makes them fail.
const char kConnecting[] = "正在连接服务器--";
const char kLoading[] = "正在加载预定信息--";
const char kFailed[] = "预定信息 加载失败，请重新启动--";

// A portable program folder whose server.ini the test writes (or a sandbox
// does), a session over it and the start under test with recording seams.
class AppStartTest : public ::testing::Test {
 protected:
  // server.ini is read from this folder, and both start_market and make_start create it before
  // anything is written there.
  std::filesystem::path options_dir() const { return dir_ / "app" / "options"; }

  // Only vendor_api matters to these tests. The news and help pages point at loopback port 9.
  // Because this helper returns void, a failed ASSERT_EQ here leaves only this helper, and the
  // calling test goes on.
  void point_credentials_at(const std::string& vendor_api) {
    model::Endpoints endpoints;
    endpoints.vendor_api = vendor_api;
    endpoints.news_page = "http://127.0.0.1:9/news.htm";
    endpoints.help_page = "http://127.0.0.1:9/help.htm";
    ASSERT_EQ(store::save_endpoints(options_dir() / "server.ini", endpoints).error, "");
  }

  // The sandbox marketplace, with 3 items, writes its own server.ini into the options folder.
  // Extra flags are appended after the fixed ones, so {"--credentials", "0"} gives the
  // empty_document failure case.
  void start_market(std::vector<std::string> extra = {}) {
    std::filesystem::create_directories(options_dir());
    std::vector<std::string> args = {"--items", "3", "--write-server-ini",
                                     (options_dir() / "server.ini").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    sandbox_ = std::make_unique<testing::SandboxProcess>(args);
  }

  // Builds a session over dir_/app with a home of its own, then the start over that session and
  // bridge_. The seam and the signal connections are set before begin(), so the first status and
  // every box are recorded; this relies on splash() already existing right after construction.
  void make_start(int credential_timeout_seconds = 0, QString shop = {}) {
    std::filesystem::create_directories(options_dir());
    session::SessionOptions options;
    options.program_dir = dir_ / "app";
    options.environment.home = (dir_ / "home").string();
    options.credential_timeout_seconds = credential_timeout_seconds;
    session_ = std::make_unique<session::Session>(std::move(options), &bridge_);
    AppStart::Options start_options;
    start_options.shop_address = std::move(shop);
    start_ = std::make_unique<AppStart>(*session_, bridge_, start_options);
    start_->seams().show_message = [this](const QString& caption, const QString& text,
                                          const QString& detail) {
      // Each call appends, so tests can count the boxes as well as read them.
      messages_.push_back({caption, text, detail});
      // What the splash says while the box is up.
      status_under_box_ = start_->splash() ? start_->splash()->status() : QString();
    };
    QObject::connect(start_->splash(), &SplashWindow::statusChanged,
                     [this](const QString& text) { statuses_.push_back(text); });
    QObject::connect(start_->splash(), &SplashWindow::progressChanged,
                     [this](int value) { progress_.push_back(value); });
    // A start ends in one of two ways: ended with an exit status, or shown with the window up.
    // wait_for_end stops at either one.
    QObject::connect(start_.get(), &AppStart::ended, [this](int status) { ended_ = status; });
    QObject::connect(start_.get(), &AppStart::shown, [this] { shown_ = true; });
  }

  // qWaitFor keeps processing events while it polls, so results that the fetch delivers to the
  // window thread arrive. It returns false when neither signal comes within 60 s as scaled by
  // testing::scaled.
  bool wait_for_end() {
    return QTest::qWaitFor([this] { return ended_.has_value() || shown_; },
                           static_cast<int>(testing::scaled(60s).count()));
  }

  // The start goes before the session because the start holds a reference to *session_.
  // KeptGeometry also calls this in the middle of a test to end its first start before building a
  // second one.
  void TearDown() override {
    start_.reset();
    session_.reset();
  }

  testing::TempDir dir_{"zantiro-app-start"};
  std::unique_ptr<testing::SandboxProcess> sandbox_;
  // Declared before session_ and start_, so it is destroyed after both of them, which are given it
  // at construction.
  SessionBridge bridge_;
  std::unique_ptr<session::Session> session_;
  std::unique_ptr<AppStart> start_;
  std::vector<QString> statuses_;
  std::vector<int> progress_;
  std::vector<Message> messages_;
  QString status_under_box_;
  // Stays empty until ended fires, so "not ended" is distinct from an exit status of 0.
  std::optional<int> ended_;
  bool shown_ = false;
};

// A loopback port nobody listens on.
int closed_port() {
  // Binds an ephemeral loopback port. The server closes when it goes out of scope on return, which
  // leaves a port that refuses connections. If listening fails, 9 is used instead.
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost)) return 9;
  return server.serverPort();
}

struct FailureCase {
  const char* name;
  // The three ways the fetch fails: the connection is refused, it is accepted and never answered,
  // or it gets a document with no credential in it.
  enum { refused, silent, empty_document } server;
};

class CredentialFailure : public AppStartTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CredentialFailure, EndsWithZeroAfterTheMessageAndNeverShowsTheWindow) {
  // Declared outside the switch so that it keeps listening for the whole test. Only the silent
  // case calls listen on it.
  QTcpServer silent;  // takes connections into its backlog and never answers
  std::string address_part;
  switch (GetParam().server) {
    case FailureCase::refused:
      address_part = "127.0.0.1:" + std::to_string(closed_port());
      point_credentials_at("http://" + address_part + "/zntr_api/");
      break;
    case FailureCase::silent:
      ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
      address_part = "127.0.0.1:" + std::to_string(silent.serverPort());
      point_credentials_at("http://" + address_part + "/zntr_api/");
      break;
    case FailureCase::empty_document:
      start_market({"--credentials", "0"});
      address_part = sandbox_->host();
      break;
  }
  // With a one-second credential timeout, the silent case ends quickly instead of waiting out a
  // longer limit.
  make_start(1);
  start_->begin();
  ASSERT_TRUE(wait_for_end());

  EXPECT_EQ(ended_, 0);
  EXPECT_FALSE(shown_);
  EXPECT_EQ(start_->window(), nullptr);
  EXPECT_EQ(start_->tray(), nullptr);
  EXPECT_EQ(start_->splash(), nullptr);
  EXPECT_EQ(statuses_, (std::vector<QString>{kConnecting, kLoading, kFailed}));
  // Only 65 is reported: a failed fetch never reaches the 85 and 100 steps.
  EXPECT_EQ(progress_, std::vector<int>{65});
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].caption, "提示");
  EXPECT_EQ(messages_[0].text, kFailed);
  // The splash already shows the failure when the box comes up, not only after it.
  EXPECT_EQ(status_under_box_, kFailed);
  // The user learns which address failed, and why.
  EXPECT_TRUE(
      messages_[0].detail.contains(QString::fromStdString(address_part) + "/zntr_api//app3.xml："))
      << messages_[0].detail.toStdString();
}

// Each param name becomes the test's suffix, as in Servers/CredentialFailure.NoAnswer, so each
// name must be a valid identifier.
INSTANTIATE_TEST_SUITE_P(Servers, CredentialFailure,
                         ::testing::Values(FailureCase{"ConnectionRefused", FailureCase::refused},
                                           FailureCase{"NoAnswer", FailureCase::silent},
                                           FailureCase{"NoCredentialInTheDocument",
                                                       FailureCase::empty_document}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 5 s timeout leaves room for 20 ticks of 10 ms, about 200 ms. If the fetch blocked the window
// thread, the ticks would not arrive before the timeout ended the start.
TEST_F(AppStartTest, SplashKeepsRespondingWhileTheCredentialServerIsSilent) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  point_credentials_at("http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/zntr_api/");
  make_start(5);

  // A timer of the window thread counts its ticks while the fetch waits.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(10);
  start_->begin();
  // begin() itself returns while the fetch still waits on the server.
  EXPECT_EQ(start_->splash()->status(), kLoading);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 20 || ended_.has_value(); },
                              static_cast<int>(testing::scaled(30s).count())));
  ASSERT_FALSE(ended_.has_value()) << "the window thread waited for the fetch";
  EXPECT_EQ(start_->splash()->status(), kLoading);
  EXPECT_TRUE(start_->splash()->isVisible());
  // After the ticks, the start still has to run out its 5 s timeout and end with 0 like any failed
  // fetch.
  ASSERT_TRUE(wait_for_end());
  EXPECT_EQ(ended_, 0);
}

// Unlike a failed credential fetch, which ends with 0, a server.ini that cannot be read ends with
// 1, and the box names the file's full path.
TEST_F(AppStartTest, UnreadableEndpointsFileEndsWithOneAndNamesIt) {
  // A folder where the file should be cannot be read as one.
  std::filesystem::create_directories(options_dir() / "server.ini");
  make_start(1);
  start_->begin();
  ASSERT_TRUE(wait_for_end());
  EXPECT_EQ(ended_, 1);
  EXPECT_EQ(start_->window(), nullptr);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(
      messages_[0].text.contains(QString::fromStdString((options_dir() / "server.ini").string())))
      << messages_[0].text.toStdString();
}

TEST_F(AppStartTest, WithCredentialsTheWindowComesWithItsTrayInTheOrderOfSteps) {
  start_market();
  make_start();
  start_->begin();
  ASSERT_TRUE(wait_for_end());
  ASSERT_TRUE(shown_);
  EXPECT_FALSE(ended_.has_value());
  EXPECT_EQ(statuses_, (std::vector<QString>{kConnecting, kLoading}));
  // Progress goes 65, 85, 100, with no failure status, before the splash gives way to the window.
  EXPECT_EQ(progress_, (std::vector<int>{65, 85, 100}));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(start_->splash(), nullptr);
  ASSERT_NE(start_->window(), nullptr);
  EXPECT_TRUE(start_->window()->isVisible());
  EXPECT_EQ(start_->window()->current_page(), MainWindow::Page::start);
  ASSERT_NE(start_->tray(), nullptr);
  EXPECT_EQ(start_->tray()->tip(), start_->window()->windowTitle());
  // The runs have their credentials: the error is about the list, not them.
  EXPECT_EQ(session_->start_run(dir_ / "out" / "p.csv").kind, session::StartError::empty_list);
}

// The skip comes after the start, so the start is exercised on either kind of desktop. Without a
// tray, close() is refused and the confirm box opens; Cancel leaves the window up.
TEST_F(AppStartTest, WithoutANotificationAreaTheCloseBoxAsksInsteadOfHiding) {
  start_market();
  make_start();
  start_->begin();
  ASSERT_TRUE(wait_for_end());
  ASSERT_TRUE(shown_);
  MainWindow& window = *start_->window();
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a tray";
  EXPECT_FALSE(start_->tray()->visible());
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.exit_confirm_window().isVisible());
  QTest::mouseClick(&window.exit_confirm_window().cancel_button(), Qt::LeftButton);
  EXPECT_TRUE(window.isVisible());
}

TEST_F(AppStartTest, ShopAddressOpensTheShopModeWithTheAddressInTheBox) {
  start_market();
  // The address has "?", "&" and "=" in it, and it must reach the box exactly as given.
  const QString shop = QStringLiteral("http://shop1.example.com/search.htm?spm=a1z10&a=b");
  make_start(0, shop);
  start_->begin();
  ASSERT_TRUE(wait_for_end());
  ASSERT_TRUE(shown_);
  MainWindow& window = *start_->window();
  EXPECT_EQ(window.current_page(), MainWindow::Page::collect);
  EXPECT_EQ(window.mode_banner().picture(), 4);
  auto* box = window.findChild<QLineEdit*>(QStringLiteral("编辑框1"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), shop);
  // Opening shop mode only fills the box: no items are loaded and no crawl starts.
  EXPECT_TRUE(session_->items().size() == 0) << "nothing starts";
  EXPECT_FALSE(session_->crawl().running());
}

struct GeometryCase {
  const char* name;
  bool maximised;
};

class KeptGeometry : public AppStartTest, public ::testing::WithParamInterface<GeometryCase> {};

// Both starts use the same dir_ and the same sandbox, so the second start reads what the first one
// kept.
TEST_P(KeptGeometry, ExitKeepsItAndTheNextStartRestoresIt) {
  start_market();
  const QRect placed(40, 50, 900, 640);
  {
    make_start();
    start_->begin();
    ASSERT_TRUE(wait_for_end());
    ASSERT_TRUE(shown_);
    MainWindow& window = *start_->window();
    // Placing the window before maximising fixes the normal geometry. The wait allows for the
    // window system applying maximise later.
    window.setGeometry(placed);
    if (GetParam().maximised) window.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMaximized() == GetParam().maximised; }));
    // "确 定": no event loop runs here, so the exit itself changes nothing.
    window.exit_confirm_window().confirm_button().click();
    TearDown();
  }
  // These are reset so that wait_for_end waits for the second start, not the first. messages_ and
  // ended_ stay untouched by a successful start.
  shown_ = false;
  statuses_.clear();
  progress_.clear();
  make_start();
  start_->begin();
  ASSERT_TRUE(wait_for_end());
  ASSERT_TRUE(shown_);
  MainWindow& again = *start_->window();
  EXPECT_EQ(again.isMaximized(), GetParam().maximised);
  if (!GetParam().maximised) {
    EXPECT_EQ(again.geometry().size(), placed.size());
    EXPECT_EQ(again.geometry().topLeft(), placed.topLeft());
  } else {
    // Back to normal, it has the size it had before it was maximised.
    again.showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return again.geometry().size() == placed.size(); }))
        << again.geometry().width() << "x" << again.geometry().height();
  }
}

INSTANTIATE_TEST_SUITE_P(States, KeptGeometry,
                         ::testing::Values(GeometryCase{"Normal", false},
                                           GeometryCase{"Maximised", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::ui
