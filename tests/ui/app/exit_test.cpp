// "确 定" in the middle of a run whose transfers all hang: the program ends
// with status 0 within a second and writes no package. It takes a real
// process: this test program runs itself again as the window program (the
// child), the parent tells it when the run's workers are all stuck in the
// marketplace and the child presses the button and times its own way out.

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "common/timing.h"
#include "net/http_requester.h"
#include "self_process.h"
#include "ui/app_start.h"
#include "ui/main_window.h"
#include "ui/window_program.h"

namespace zantiro::ui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;  // one clock for both processes

constexpr const char* kChildVariable = "ZANTIRO_EXIT_TEST_DIR";
constexpr int kWorkers = 5;

std::filesystem::path child_dir() {
  const char* dir = std::getenv(kChildVariable);
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path();
}

std::filesystem::path package_path(const std::filesystem::path& dir) {
  return dir / "out" / "package.csv";
}

long long now_ticks() { return Clock::now().time_since_epoch().count(); }

// Gateway requests the marketplace has seen so far.
int gateway_requests(const std::string& base_url) {
  std::istringstream lines(net::http_get(base_url + "/_diag/requests"));
  int total = 0;
  std::string count;
  std::string target;
  std::getline(lines, count);  // "total N": every target, not only the gateway
  while (lines >> count >> target) {
    if (target.starts_with("/router/rest")) total += std::stoi(count);
  }
  return total;
}

// The child: the whole window program against the hung marketplace.
TEST(ExitChild, PressesConfirmOnceTheRunHangs) {
  const std::filesystem::path dir = child_dir();
  if (dir.empty()) GTEST_SKIP() << "runs only as the child of the exit test";

  ProgramHooks hooks;
  hooks.adjust_options = [&dir](session::SessionOptions& options) {
    options.program_dir = dir / "app";  // no options folder there: not portable
  };
  Clock::time_point pressed{};
  QTimer poll;  // waits on the window thread for the parent's word, as a user would
  hooks.starting = [&](AppStart& start, session::Session& session) {
    QObject::connect(&start, &AppStart::shown, &start, [&] {
      const session::ListFileResult list = session.import_list(dir / "all.txt");
      ASSERT_TRUE(list.ok()) << list.error;
      const session::StartResult started = session.start_run(package_path(dir));
      ASSERT_TRUE(started.ok()) << started.text;
      std::ofstream(dir / "running") << "1\n";
      QObject::connect(&poll, &QTimer::timeout, &start, [&] {
        if (!std::filesystem::exists(dir / "go")) return;
        poll.stop();
        MainWindow& window = *start.window();
        window.command(7);
        pressed = Clock::now();
        std::ofstream(dir / "pressed") << pressed.time_since_epoch().count() << "\n";
        window.exit_confirm_window().confirm_button().click();
      });
      poll.start(10);
    });
  };
  const int status =
      run_window_program(parse_program_arguments({"--options", (dir / "options.ini").string(),
                                                  "--server", (dir / "server.ini").string()}),
                         hooks);
  const auto out = Clock::now() - pressed;
  EXPECT_EQ(status, 0);
  ASSERT_NE(pressed, Clock::time_point{}) << "the button was never pressed";
  EXPECT_LT(out, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(out).count()
                     << " ms from the press to the end of the window program";
}

TEST(ExitTest, ConfirmDuringAHungRunEndsWithinASecondAndWritesNothing) {
  if (!child_dir().empty()) GTEST_SKIP() << "the child runs only its own part";
  testing::TempDir dir("zantiro-exit");
  testing::SandboxProcess market({"--items", "20", "--hang-rate", "1", "--write-server-ini",
                                  (dir / "server.ini").string(), "--write-list",
                                  (dir / "all.txt").string()});
  ASSERT_NE(market.port(), 0);
  std::filesystem::create_directories(dir / "out");

  std::vector<std::string> variables{std::string(kChildVariable) + "=" + dir.path().string()};
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
    variables.push_back(std::string(name) + "=" + (dir / "home").string());
  }
  const pid_t child = testing::start_self("ExitChild.*", variables);
  ASSERT_GE(child, 0);
  int wait_status = 0;
  bool reaped = false;
  auto child_ended = [&] {
    reaped = reaped || ::waitpid(child, &wait_status, WNOHANG) == child;
    return reaped;
  };

  // Every worker stuck in a gateway request that never gets an answer.
  const bool hung = testing::wait_until(
      [&] { return child_ended() || gateway_requests(market.base_url()) >= kWorkers; }, 60s);
  EXPECT_TRUE(hung && !reaped) << "the run never got going";
  std::ofstream(dir / "go") << "1\n";

  const bool ended = testing::wait_until(child_ended, 60s);
  const long long ended_at = now_ticks();
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &wait_status, 0);
    FAIL() << "the program did not end after the press";
  }
  ASSERT_TRUE(WIFEXITED(wait_status)) << "the program was killed by a signal";
  EXPECT_EQ(WEXITSTATUS(wait_status), 0);

  long long pressed_at = 0;
  std::ifstream(dir / "pressed") >> pressed_at;
  ASSERT_NE(pressed_at, 0);
  const auto whole =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(ended_at - pressed_at));
  // The child holds the one-second bound itself; the process's whole way out
  // (the test framework's too) only gets a wide one.
  EXPECT_LT(whole, testing::scaled(5s)) << whole.count() << " ms from the press to the exit";
  std::cout << "press to exit: " << whole.count() << " ms\n";
  EXPECT_TRUE(std::filesystem::exists(dir / "running"));
  EXPECT_FALSE(std::filesystem::exists(package_path(dir.path())));
  // The run makes its picture folder when it starts; nothing may be in it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "out")) {
    EXPECT_TRUE(entry.is_directory()) << entry.path() << " was written";
  }
}

}  // namespace
}  // namespace zantiro::ui
