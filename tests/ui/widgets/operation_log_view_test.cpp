// The log box as worker threads fill the session's log: every line, whole
// and in id order, a bounded box, and the view following the end only while
// the user has not scrolled away from it.

#include "ui/operation_log_view.h"

#include <QScrollBar>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/timing.h"
#include "session/operation_log.h"
#include "ui/session_bridge.h"

namespace zantiro::ui {
namespace {

using namespace std::chrono_literals;

// A log, the bridge the session would notify, and the box over them; lines
// are appended the way the session does it (append, then tell the bridge).
class LogViewFixture : public ::testing::Test {
 protected:
  explicit LogViewFixture(std::size_t capacity = session::OperationLog::kDefaultCapacity)
      : log_(capacity), view_(log_, bridge_, nullptr, capacity) {
    view_.resize(400, 200);
    view_.show();
  }

  void log_line(const std::string& text) { bridge_.log_appended(log_.append(text + "\r\n")); }

  bool wait_until_shown(std::uint64_t id) {
    return QTest::qWaitFor([&] { return view_.last_shown_id() >= id; },
                           static_cast<int>(testing::scaled(30s).count()));
  }

  QStringList shown_lines() const { return view_.toPlainText().split(QLatin1Char('\n')); }

  session::OperationLog log_;
  SessionBridge bridge_;
  OperationLogView view_;
};

TEST_F(LogViewFixture, LinesOfFiveWorkersArriveWholeAndInLogOrder) {
  constexpr int kWorkers = 5;
  constexpr int kLinesEach = 400;
  std::vector<std::thread> workers;
  for (int worker = 1; worker <= kWorkers; ++worker) {
    workers.emplace_back([this, worker] {
      for (int i = 0; i < kLinesEach; ++i) {
        log_line("线程：" + std::to_string(worker) + "  第 " + std::to_string(i) + " 行");
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  ASSERT_TRUE(wait_until_shown(log_.last_id()));

  QStringList expected;
  for (const session::LogLine& line : log_.lines_after(0)) {
    expected << QString::fromStdString(line.text).chopped(2);
  }
  ASSERT_EQ(expected.size(), kWorkers * kLinesEach);
  EXPECT_EQ(shown_lines(), expected);
}

TEST_F(LogViewFixture, ABacklogIsShownASliceAtATime) {
  const int backlog = static_cast<int>(OperationLogView::kLinesPerPass) * 2 + 7;
  for (int i = 0; i < backlog; ++i) log_.append("line " + std::to_string(i) + "\r\n");
  view_.show_new_lines();
  EXPECT_EQ(view_.last_shown_id(), OperationLogView::kLinesPerPass);
  ASSERT_TRUE(wait_until_shown(static_cast<std::uint64_t>(backlog)));
  const QStringList lines = shown_lines();
  ASSERT_EQ(lines.size(), backlog);
  EXPECT_EQ(lines.front(), QStringLiteral("line 0"));
  EXPECT_EQ(lines.back(), QStringLiteral("line %1").arg(backlog - 1));
}

class SmallLogView : public LogViewFixture {
 protected:
  SmallLogView() : LogViewFixture(50) {}
};

TEST_F(SmallLogView, KeepsOnlyTheNewestLines) {
  for (int i = 0; i < 300; ++i) log_line("line " + std::to_string(i));
  ASSERT_TRUE(wait_until_shown(300));
  const QStringList lines = shown_lines();
  EXPECT_EQ(lines.size(), 50);
  EXPECT_EQ(lines.front(), QStringLiteral("line 250"));
  EXPECT_EQ(lines.back(), QStringLiteral("line 299"));
}

// Where the user left the scroll bar before more lines came, and where it is
// after them.
struct FollowCase {
  const char* name;
  bool scrolled_up;
};

void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

class FollowTheEnd : public LogViewFixture, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(FollowTheEnd, OnlyWhenTheUserStaysAtTheEnd) {
  for (int i = 0; i < 200; ++i) log_line("before " + std::to_string(i));
  ASSERT_TRUE(wait_until_shown(200));
  QScrollBar* bar = view_.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 10);
  ASSERT_EQ(bar->value(), bar->maximum());
  if (GetParam().scrolled_up) bar->setValue(3);

  for (int i = 0; i < 200; ++i) log_line("after " + std::to_string(i));
  ASSERT_TRUE(wait_until_shown(400));
  if (GetParam().scrolled_up) {
    EXPECT_EQ(bar->value(), 3);
  } else {
    EXPECT_EQ(bar->value(), bar->maximum());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FollowTheEnd,
                         ::testing::Values(FollowCase{"AtTheEnd", false},
                                           FollowCase{"ScrolledUp", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::ui
